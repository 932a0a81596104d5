// The database and LumoInfo.cfg of a program whose folder the user cannot
// write: they move to the user's own folders, the run names them in full,
// and the collection is remembered from run to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "messages/messages.h"
#include "platform/platform.h"
#include "run/driver.h"
#include "state/run_state.h"
#include "support/lumo_test.h"

namespace {

std::string database_of(const std::vector<int>& entries) {
    std::string db("LUMO\0\0\0\x19", 8);
    for (int e : entries) {
        uint32_t crc = catalogue_crc(e);
        for (int shift = 24; shift >= 0; shift -= 8) db.push_back(char(crc >> shift));
    }
    return db;
}

const std::string STATS = "\nStats: 98 entries, 3 redumps, 0 hacks/trainers, 0 bad/overdumps\n";

}  // namespace

#ifndef _WIN32

namespace {

// A program installed where its user cannot write, run by that user
// (nobody, with a home of its own); the database beside it holds entry 40.
struct ReadOnlyInstall {
    Scenario s;
    const std::string seed = database_of({40});
    std::string data_dir, config_dir;   // the user's folders, as messages show them

    ReadOnlyInstall() {
        write_file(s.program_dir / "LumoMTX.db", seed);
        s.unprivileged = true;
        share();
        data_dir = reported_path(s.home_dir / ".local/share/LumoMTX") + "\\";
        config_dir = reported_path(s.home_dir / ".config/LumoMTX") + "\\";
    }
    // The tree opened to the user, but for the program's folder, which
    // stays readable only.
    void share() const {
        s.share_with_unprivileged_user();
        if (geteuid() == 0 && chown(s.program_dir.c_str(), 0, 0) != 0) throw std::runtime_error("chown failed");
        fs::permissions(s.program_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    }
    fs::path database() const { return s.home_dir / ".local/share/LumoMTX/LumoMTX.db"; }
};

}  // namespace

TEST(UserHome, ReadOnlyProgramFolderRemembersTheCollection) {
    ReadOnlyInstall install;
    Scenario& s = install.s;
    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
    s.write("elsewhere/one.mtx", image_with_crc(catalogue_crc(50), 5000));
    install.share();

    // The first run starts from the database beside the program.
    LumoResult first = s.run({"list"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "Cannot open " + install.config_dir + "LumoInfo.cfg, Using Default Settings\n"
                         "Database: " + install.data_dir + "LumoMTX.db\n"
                         "Found " + reported_path(s.program_dir) + "\\LumoMTX.db, Ignoring MTXHave\n" + STATS +
                         "Scanning .\\*.mtb.mtx\n"
                         "You are missing 96 of 98 known Memotech MTX Images (1.02)\n\n"
                         "You have 2 of 98 known Memotech MTX Images (1.02)\n\n");
    EXPECT_EQ(read_file(install.database()), database_of({3, 40}));
    EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db"), install.seed);
    EXPECT_EQ(names_in(s.program_dir), (std::vector<std::string>{"LumoMTX", "LumoMTX.db"}));
    // Made for the user alone.
    for (const char* level : {".local", ".local/share", ".local/share/LumoMTX"})
        EXPECT_EQ(fs::status(s.home_dir / level).permissions() & fs::perms::all, fs::perms::owner_all) << level;

    // From another directory, with no Have list to lean on.
    LumoResult elsewhere = s.run({"list"}, "\n", "elsewhere");
    EXPECT_NE(elsewhere.out.find("Found " + install.data_dir + "LumoMTX.db, Ignoring MTXHave\n"), std::string::npos)
        << elsewhere.out;
    EXPECT_NE(elsewhere.out.find("You have 3 of 98"), std::string::npos) << elsewhere.out;
    EXPECT_EQ(read_file(install.database()), database_of({3, 40, 50}));
    EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db"), install.seed);

    // Every message about the database names it in full.
    LumoResult nodb = s.run({"list", "nodb"});
    EXPECT_NE(nodb.out.find("NODB specified, ignoring " + install.data_dir + "LumoMTX.db\n"), std::string::npos);
    EXPECT_NE(nodb.out.find("NODB specified, " + install.data_dir + "LumoMTX.db was not updated\n"), std::string::npos)
        << nodb.out;
}

// A MESS export's output is the list alone: no "Database:" line, even
// where the database lives in the user's folder. It is the export of a
// program whose own folder can be written, but for where LumoInfo.cfg was
// looked for.
TEST(UserHome, MessExportPrintsNoDatabaseLine) {
    ReadOnlyInstall install;
    Scenario plain;
    for (const char* variant : {"messlists", "messcrcname"}) {
        SCOPED_TRACE(variant);
        LumoResult r = install.s.run({variant});
        std::string expected = plain.run({variant}).out;
        const std::string plain_config = reported_path(plain.program_dir) + "\\LumoInfo.cfg";
        ASSERT_EQ(expected.rfind("Cannot open " + plain_config, 0), 0u) << expected.substr(0, 200);
        expected.replace(12, plain_config.size(), install.config_dir + "LumoInfo.cfg");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected);
    }
}

// Where the environment points, and what a user arranged there.
TEST(UserHome, FoldersTheEnvironmentNamesAndLinksTheUserMade) {
    struct Case {
        const char* name;
        std::string data, config;   // XDG_DATA_HOME and XDG_CONFIG_HOME, below home; "-" leaves it unset
        std::string database, rules;   // where the database and the rules lie, below home
    };
    const std::vector<Case> cases = {
        {"defaults", "-", "-", ".local/share/LumoMTX", ".config/LumoMTX"},
        {"set", "data", "conf", "data/LumoMTX", "conf/LumoMTX"},
        // Relative values are ignored, as the XDG layout says.
        {"relative", "rel", "rel", ".local/share/LumoMTX", ".config/LumoMTX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOnlyInstall install;
        Scenario& s = install.s;
        s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
        auto set = [&](const char* variable, const std::string& below) {
            if (below == "-") return;
            s.environment.push_back({variable, c.name == std::string("relative") ? below : (s.home_dir / below).string()});
        };
        set("XDG_DATA_HOME", c.data);
        set("XDG_CONFIG_HOME", c.config);
        // Rules of the user's own, which change the extensions looked for.
        as_unprivileged_user(s.home_dir, [&] {
            fs::create_directories(s.home_dir / c.rules);
            write_file(s.home_dir / c.rules / "LumoInfo.cfg", "[MTX]\nEXT=.mtx.zzz\n");
        });
        LumoResult r = s.run({"list"});
        EXPECT_NE(r.out.find("Scanning .\\*.mtx.zzz\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Database: " + reported_path(s.home_dir / c.database) + "\\LumoMTX.db\n"),
                  std::string::npos) << r.out;
        EXPECT_EQ(read_file(s.home_dir / c.database / "LumoMTX.db"), database_of({3, 40}));
    }

    // Rules beside the program still come first; a data folder the user
    // linked elsewhere is followed.
    ReadOnlyInstall install;
    Scenario& s = install.s;
    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nEXT=.mtx.yyy\n");
    as_unprivileged_user(s.home_dir, [&] {
        fs::create_directories(s.home_dir / ".config/LumoMTX");
        write_file(s.home_dir / ".config/LumoMTX/LumoInfo.cfg", "[MTX]\nEXT=.mtx.zzz\n");
        fs::create_directories(s.home_dir / ".local/share");
        fs::create_directories(s.home_dir / "synced/lumo");
        fs::create_directory_symlink(s.home_dir / "synced/lumo", s.home_dir / ".local/share/LumoMTX");
    });
    LumoResult r = s.run({"list"});
    EXPECT_NE(r.out.find("Scanning .\\*.mtx.yyy\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(s.home_dir / "synced/lumo/LumoMTX.db"), database_of({3, 40}));
    EXPECT_TRUE(fs::is_symlink(s.home_dir / ".local/share/LumoMTX"));
}

// A home the user cannot write, or none at all: the run goes on, says in
// full what it could not write, and leaves the database beside the
// program as it was.
TEST(UserHome, NoHomeToWriteLeavesTheProgramsDatabaseAlone) {
    for (bool of_root : {true, false}) {
        SCOPED_TRACE(of_root ? "home of another user" : "no home");
        ReadOnlyInstall install;
        Scenario& s = install.s;
        s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
        fs::path foreign = s.root / "foreign";
        fs::create_directories(foreign);
        s.environment.push_back({"HOME", of_root ? foreign.string() : std::string()});
        LumoResult r = s.run({"list"});
        EXPECT_EQ(r.status, 0);
        std::string shown = of_root ? reported_path(foreign / ".local/share/LumoMTX") + "\\LumoMTX.db" : "LumoMTX.db";
        EXPECT_EQ(r.out.find("Database: ") != std::string::npos, of_root) << r.out;
        EXPECT_NE(r.out.find("Unable to write " + shown + ", it was not updated\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("You have 2 of 98"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db"), install.seed);
        EXPECT_EQ(names_in(s.program_dir), (std::vector<std::string>{"LumoMTX", "LumoMTX.db"}));
        EXPECT_TRUE(fs::is_empty(foreign));
    }
}

// A program in a system program folder never writes there, even as an
// administrator who could: with a home the database goes there, without
// one it is only read.
TEST(UserHome, SystemProgramFolderIsNeverWritten) {
    Scenario s;
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    for (bool with_home : {true, false}) {
        SCOPED_TRACE(with_home ? "with a home" : "without one");
        auto run = std::make_unique<::Run>();
        run->messages.dirs.program_directory = "\\usr\\bin\\";
        with_home ? setenv("HOME", s.home_dir.c_str(), 1) : unsetenv("HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        choose_file_homes(*run);
        EXPECT_EQ(run->messages.dirs.user_home, with_home);
        const bool existed = fs::exists("/usr/bin/LumoMTX.db");
        File db = open_output_file(run->messages, "LumoMTX.db", "wb");
        EXPECT_EQ(db.is_open(), with_home);
        if (db.is_open()) {
            EXPECT_TRUE(db.close());
        }
        EXPECT_EQ(fs::exists("/usr/bin/LumoMTX.db"), existed);
    }
    old_home ? setenv("HOME", saved.c_str(), 1) : unsetenv("HOME");
    EXPECT_TRUE(fs::exists(s.home_dir / ".local/share/LumoMTX/LumoMTX.db"));
}

// A writable program folder keeps today's behaviour to the letter and
// never touches the home.
TEST(UserHome, WritableProgramFolderKeepsEverythingBesideTheProgram) {
    Scenario s;
    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
    LumoResult r = s.run({"list"});
    EXPECT_EQ(r.out, "Cannot open " + reported_path(s.program_dir) + "\\LumoInfo.cfg, Using Default Settings\n"
                     "Unable to open LumoMTX.db\n" + STATS +
                     "Scanning .\\*.mtb.mtx\n"
                     "You are missing 97 of 98 known Memotech MTX Images (1.02)\n\n"
                     "You have 1 of 98 known Memotech MTX Images (1.02)\n\n");
    EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db"), database_of({3}));
    EXPECT_TRUE(fs::is_empty(s.home_dir));
}

// A database the user made read-only, in a folder the program can write, is
// still read and never replaced: not by an ordinary user, and not by root,
// whom the file's permissions do not stop.
TEST(UserHome, ReadOnlyDatabaseIsReadAndNeverUpdated) {
    // Wine cannot be started as another user; its run as root is the one
    // that matters there, as an administrator is bound by the attribute.
    const std::vector<bool> users = program_under_test().windows ? std::vector<bool>{false}
                                                                  : std::vector<bool>{false, true};
    for (bool unprivileged : users) {
        SCOPED_TRACE(unprivileged ? "ordinary user" : "as the tests run");
        Scenario s;
        s.unprivileged = unprivileged;
        s.share_with_unprivileged_user();
        const fs::path db = s.program_dir / "LumoMTX.db";
        write_file(db, database_of({40}));
        fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
        LumoResult r = s.run({"list"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Cannot open " + reported_path(s.program_dir) + "\\LumoInfo.cfg, Using Default Settings\n"
                         "Found LumoMTX.db, Ignoring MTXHave\n" + STATS +
                         "Scanning .\\*.mtb.mtx\n"
                         "You are missing 96 of 98 known Memotech MTX Images (1.02)\n\n"
                         "Unable to write LumoMTX.db, it was not updated\n"
                         "You have 2 of 98 known Memotech MTX Images (1.02)\n\n");
        EXPECT_EQ(s.read("MTXHave.txt"), " You have 2 of 98 known Memotech MTX Images (1.02)\n\n" + catalogue_name(3) +
                                             "\n" + catalogue_name(40) + "\n");
        EXPECT_EQ(read_file(db), database_of({40}));
        EXPECT_EQ(fs::status(db).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        std::vector<std::string> expected{s.program_name(), "LumoMTX.db"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(s.program_dir), expected);
    }
}

// A temporary database that a killed run left in the user's folder goes

// The program started through a symbolic link keeps its collection beside
// the file the link leads to; a hard link is a program of its own, whose
// collection lies beside it and leaves the other name's folder alone.
TEST(UserHome, SymbolicLinkToTheProgramIsFollowedAndAHardLinkIsNot) {
    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        Scenario s;
        const fs::path real_dir = s.root / "real";
        fs::create_directory(real_dir);
        const fs::path program = s.program_dir / s.program_name();
        fs::rename(program, real_dir / s.program_name());
        if (symbolic)
            fs::create_symlink(real_dir / s.program_name(), program);
        else
            fs::create_hard_link(real_dir / s.program_name(), program);
        s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
        LumoResult r = s.run({"list"});
        EXPECT_EQ(r.status, 0);
        const fs::path own = symbolic ? real_dir : s.program_dir;
        const fs::path other = symbolic ? s.program_dir : real_dir;
        EXPECT_NE(r.out.find("Cannot open " + reported_path(own / "LumoInfo.cfg") + ", Using Default Settings\n"),
                  std::string::npos) << r.out;
        EXPECT_EQ(read_file(own / "LumoMTX.db"), database_of({3}));
        EXPECT_EQ(names_in(other), std::vector<std::string>{s.program_name()});
        EXPECT_TRUE(fs::is_empty(s.home_dir));
    }
}
// at the next writing run, as it would beside the program.
TEST(UserHome, StaleTemporaryInTheUsersFolderIsRemoved) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    ReadOnlyInstall install;
    Scenario& s = install.s;
    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
    const fs::path stale = s.home_dir / ".local/share/LumoMTX" / (".LumoMTX.db.tmp" + std::to_string(child) + "-2");
    as_unprivileged_user(s.home_dir, [&] {
        fs::create_directories(stale.parent_path());
        write_file(stale, "LUMO");
    });
    LumoResult r = s.run({"list"});
    EXPECT_NE(r.out.find("Removed 1 temporary file left in " + install.data_dir + " by an interrupted run\n"),
              std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(read_file(install.database()), database_of({3, 40}));
}

#else

// The Windows counterpart: a program installed under %ProgramFiles% keeps
// its database in %LOCALAPPDATA%\LumoMTX\, even where it could write its
// own folder, and reads the LumoInfo.cfg that came with it.
TEST(UserHome, ProgramFilesInstallKeepsTheCollectionInLocalAppData) {
    Scenario s;
    const char* program_files = std::getenv("ProgramFiles");
    ASSERT_NE(program_files, nullptr);
    fs::path installed = fs::u8path(program_files) / ("LumoMTX-test-" + s.root.filename().string());
    fs::create_directories(installed);
    fs::copy_file(s.program_dir / s.program_name(), installed / s.program_name());
    write_file(installed / "LumoInfo.cfg", "[MTX]\nEXT=.mtx.zzz\n");
    write_file(installed / "LumoMTX.db", database_of({40}));
    s.program_dir = installed;
    fs::path local = s.root / "local";
    fs::create_directories(local);
    s.environment.push_back({"LOCALAPPDATA", local.string()});
    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
    s.write("elsewhere/one.mtx", image_with_crc(catalogue_crc(50), 5000));

    LumoResult first = s.run({"list"});
    const std::string data = (local / "LumoMTX").string() + "\\";
    EXPECT_EQ(fold_crlf(first.out), "Database: " + data + "LumoMTX.db\n"
              "Found " + installed.string() + "\\LumoMTX.db, Ignoring MTXHave\n" + STATS +
              "Scanning .\\*.mtx.zzz\n"
              "You are missing 96 of 98 known Memotech MTX Images (1.02)\n\n"
              "You have 2 of 98 known Memotech MTX Images (1.02)\n\n");
    LumoResult again = s.run({"list"}, "\n", "elsewhere");
    EXPECT_NE(fold_crlf(again.out).find("You have 3 of 98"), std::string::npos) << again.out;
    EXPECT_EQ(read_file(local / "LumoMTX" / "LumoMTX.db"), database_of({3, 40, 50}));
    EXPECT_EQ(read_file(installed / "LumoMTX.db"), database_of({40}));
    EXPECT_EQ(names_in(installed), (std::vector<std::string>{"LumoInfo.cfg", "LumoMTX.db", s.program_name()}));
    std::error_code ec;
    fs::remove_all(installed, ec);
}

#endif
