// The program as a user starts it: usage, version, conflicts, unknown
// arguments, and the refusal to run where output would land elsewhere.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/driver.h"
#include "support/archives.h"
#include "support/lumo_test.h"

namespace {

const std::string BANNER =
    "LumoMTX: Collection auditor by the LumoTools team V 1.02\n"
    "Know what you have, find what you miss, keep every tape tidy.\n";

const std::string USAGE =
    "Usage: LumoMTX \t[rename|move|scan[d]|scannew[d]|list[d]|audit[1|2|3|4|5]\n"
    "\t\t[changes[-]][changesnew[-]][quiet][dirs|inplace][deep][sepX]\n\n"
    "rename     = Rename files\n"
    "move       = Move files\n"
    "scan       = Generate listing of all files [w/dirs]\n"
    "scannew    = Generate listing of unknown files [w/dirs]\n"
    "list       = Lists files you have/need without renaming [w/dirs]\n"
    "audit      = Various reports (audit1 audit2 etc)\n"
    "inplace    = Renames files in same dir, not making 'Ren' dir\n"
    "changes    = Log rename/move operations (- reverses)\n"
    "changesnew = Log rename/move operations that change a filename\n"
    "dirs       = Rename/move to dirs using Lumoinfo.cfg info\n"
    "quiet      = Suppress most non-error messages\n"
    "sepX       = Replaces space in filenames with char X ('nosep' removes spaces)\n"
    "deep       = Adds more detail to SCAN + SCAN known files\n"
    "force63    = Force all filenames into Joliet CD format\n"
    "forcexbox  = Force all filenames into XBOX FATX format\n"
    "logmsgs    = Log all msgs to file\n"
    "oldformat  = Use old file format (LumoWindows compatibility)\n"
    "Hit ENTER to continue "
    "\n"
    "Several output files are created (depending on selected options:)\n"
    "\n"
    "LumoMTX.db   = database of scanned ROMs\n"
    "MTXMiss      = ROMs missing (if in rename/move/list mode)\n"
    "MTXHave      = ROMS present (if in rename/move/list mode)\n"
    "MTXScan      = log of 'scan' and 'scannew'\n"
    "MTXLog       = log of 'changes' and 'changesnew'\n"
    "MTXMsgs      = log of all program msgs\n"
    "Lumo_ZIP     = log of ZIP errors\n"
    "Lumo_RAR     = log of RAR errors\n"
    "\n";

const std::string STATS = "\nStats: 98 entries, 3 redumps, 0 hacks/trainers, 0 bad/overdumps\n";

const std::string REFUSAL =
    "Cannot use more than one of 'scan', 'list' or 'rename'\n"
    "and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n";

// Nothing but the program itself is left in the scenario's directories.
void expect_no_files(const Scenario& s) {
    EXPECT_EQ(s.tree(), std::vector<std::string>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(s.program_dir), fs::directory_iterator()), 1);
}

}  // namespace

TEST(Driver, NoArgumentsShowsUsageAndStatistics) {
    Scenario s;
    // The pause reads one line; what follows it stays unread.
    LumoResult r = s.run({}, "\nrest\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + STATS);
    EXPECT_EQ(r.err, USAGE);
    expect_no_files(s);
}

TEST(Driver, UsageDoesNotHangWithoutInput) {
    Scenario s;
    LumoResult r = s.run({}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, USAGE);
}

TEST(Driver, VersionRequestPrintsOnlyTheBanner) {
    Scenario s;
    LumoResult r = s.run({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, "");
    expect_no_files(s);
}

TEST(Driver, ConflictingSwitchesAreRefused) {
    for (std::vector<std::string> args : {std::vector<std::string>{"list", "rename"}, {"move", "inplace"},
                                          {"dirs", "inplace"}, {"sep_", "nosep"}, {"scan", "audit"}}) {
        Scenario s;
        LumoResult r = s.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, BANNER + USAGE + REFUSAL) << args[0];
        expect_no_files(s);
    }
    // A job that would move files, refused beside one that moves none: the
    // image the first would rename stays as it is, and nothing is written.
    for (std::vector<std::string> args : {std::vector<std::string>{"list", "inplace"}, {"scan", "move"},
                                          {"audit", "rename"}, {"inplace", "listd"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Scenario s;
        const std::string image = image_with_crc(catalogue_crc(3));
        s.write("agro.mtx", image);
        LumoResult r = s.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, BANNER + USAGE + REFUSAL);
        EXPECT_EQ(s.tree(), std::vector<std::string>{"agro.mtx"});
        EXPECT_EQ(s.read("agro.mtx"), image);
        EXPECT_EQ(std::distance(fs::directory_iterator(s.program_dir), fs::directory_iterator()), 1);
    }
}

TEST(Driver, UnknownArgumentTakesTheUsagePath) {
    Scenario s;
    LumoResult r = s.run({"rename", "bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n\nOption 'bogus' is unknown\n\n" + BANNER + STATS);
    EXPECT_EQ(r.err, USAGE);
    expect_no_files(s);
}

TEST(Driver, LoggedUnknownArgumentReachesTheMessageLog) {
    Scenario s;
    LumoResult r = s.run({"logmsgs", "bogus"});
    EXPECT_EQ(r.out, "\n\nOption 'bogus' is unknown\n\n" + BANNER + STATS);
    EXPECT_EQ(s.tree(), std::vector<std::string>{"MTXMsgs.txt"});
    EXPECT_EQ(s.read("MTXMsgs.txt"), "\n\nOption 'bogus' is unknown\n\n" + STATS);
    s.run({"logmsgs", "bogus"});
    EXPECT_EQ(s.read("MTXMsgs.txt"), "\n\nOption 'bogus' is unknown\n\n" + STATS +
                                         "\n\nOption 'bogus' is unknown\n\n" + STATS);
}

TEST(Driver, QuietHidesMessagesButNotUsage) {
    Scenario s;
    LumoResult r = s.run({"quiet", "bogus"});
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, USAGE);
}

TEST(Driver, RefusesToRunFromAnOverlongDirectory) {
    Scenario s;
    fs::path deep;
    while ((s.start_dir / deep).string().size() <= 520) deep /= std::string(60, 'd');
    fs::create_directories(s.start_dir / deep);
    LumoResult r = s.run({"list"}, "\n", deep);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, BANNER +
                         "Cannot run here: the current directory cannot be read or is longer than 499 characters\n");
    EXPECT_TRUE(fs::is_empty(s.start_dir / deep));
}

TEST(ProgramDirectory, CutAfterTheLastBackslash) {
    EXPECT_EQ(program_directory_of("\\opt\\lumo\\LumoMTX"), "\\opt\\lumo\\");
    EXPECT_EQ(program_directory_of("C:\\LumoMTX.exe"), "C:\\");
    // A program in the root directory keeps its database in the root.
    EXPECT_EQ(program_directory_of("\\LumoMTX"), "\\");
    EXPECT_EQ(program_directory_of("LumoMTX"), "LumoMTX\\");
}

TEST(Driver, ClosedConsoleDoesNotEndTheRunEarly) {
    // Standard output is a pipe whose reader has already gone, as when the
    // output is piped into a program that quit early, or a device that is
    // always full. The run must still end normally and leave its lists.
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full device" : "closed pipe");
        Scenario s;
        s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
        int out[2];
        if (full) {
            out[1] = open("/dev/full", O_WRONLY);
            ASSERT_GE(out[1], 0);
        } else {
            ASSERT_EQ(pipe(out), 0);
            close(out[0]);
        }
        std::string program = (s.program_dir / s.program_name()).string();
        std::string runner = program_under_test().runner;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], 1);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(full ? out[1] : null, 2);
            if (chdir(s.start_dir.c_str()) != 0) _exit(126);
            if (!runner.empty())
                execl(runner.c_str(), runner.c_str(), program.c_str(), "list", static_cast<char*>(nullptr));
            else
                execl(program.c_str(), program.c_str(), "list", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(s.read("MTXHave.txt"), " You have 1 of 98 known Memotech MTX Images (1.02)\n\nAgrovator (1985) (Syntaxsoft)\n");
        EXPECT_TRUE(s.exists("MTXMiss.txt"));
        EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db").size(), 12u);
    }
}

// Started with its standard output and error closed (as a scheduler or a
// shell's ">&- 2>&-" may start it), the run must not let the console's output take the
// place of a file it opens later: with enough messages to flush the
// console's buffer during the walk, the listing still holds only its one
// line and the message log each message once, whole.
TEST(Driver, ClosedStandardStreamsNeverReachTheOutputFiles) {
    Scenario s;
    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
    const int odd_files = 400;
    for (int k = 0; k < odd_files; ++k) s.write("odd" + std::to_string(k) + ".mtx", "x");
    const std::string program = (s.program_dir / s.program_name()).string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(s.start_dir.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(1);
        close(2);
        execl(program.c_str(), program.c_str(), "scan", "logmsgs", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(s.read("MTXScan.txt"), "\"" + [] {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", catalogue_crc(3));
        return std::string(crc);
    }() + " agro\",\n");
    const std::string log = s.read("MTXMsgs.txt");
    for (int k = 0; k < odd_files; ++k) {
        const std::string line = "Unrecognized image size in odd" + std::to_string(k) + ".mtx\n";
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << line;
    }
    EXPECT_EQ(log.find("Stats:"), log.rfind("Stats:"));
    EXPECT_EQ(s.tree().size(), size_t(odd_files) + 3);
}

// The end of a run waits for the information box's thread to end, never by
// sleeping and looking again: with the thread held up at its start (strace
// delays its first call), the run reaches its final wait while the thread
// still runs, and no sleep is made in either thread.
TEST(Driver, FinalWaitForTheInformationBoxNeverSleeps) {
    Scenario s;
    const fs::path trace = s.root / "trace.txt";
    // The leak checker of a sanitized build refuses to run under a tracer.
    run_tool(s.start_dir, "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
                          "strace -f -qq -e trace=nanosleep,clock_nanosleep,set_robust_list "
                          "-e inject=set_robust_list:delay_exit=100000 -o " +
                              shell_quote(trace.string()) + " " +
                              shell_quote((s.program_dir / s.program_name()).string()) +
                              " scan </dev/null >/dev/null 2>&1");
    const std::string calls = read_file(trace);
    EXPECT_NE(calls.find("(DELAYED)"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("sleep"), std::string::npos) << calls;
    expect_no_files(s);
}
