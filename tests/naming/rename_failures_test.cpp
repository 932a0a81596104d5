// The rename step against a collection that resists: every name taken, a
// start directory that cannot be written, paths too long for the path
// buffer. Nothing may be lost or overwritten, and every copy still counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <fstream>
#include <memory>

#include "naming/rename.h"
#include "naming/rename_fixture.h"
#include "state/run_state.h"

using namespace rename_fixture;

namespace {

// Keeps new entries out of a directory while it lives. Root ignores
// permission bits, so for root the directory is made immutable instead.
class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(const fs::path& dir) : dir_(dir) {
        if (geteuid() != 0) {
            fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
#ifdef __linux__
            int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags_) == 0) {
                int immutable = flags_ | FS_IMMUTABLE_FL;
                immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
            }
            if (fd >= 0) close(fd);
#endif
        }
        std::error_code ec;
        fs::path probe = dir_ / "probe";
        write_ok_ = !std::ofstream(probe).fail();
        fs::remove(probe, ec);
    }
    ~ReadOnlyDirectory() {
        if (immutable_) {
#ifdef __linux__
            int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0) {
                ioctl(fd, FS_IOC_SETFLAGS, &flags_);
                close(fd);
            }
#endif
        } else {
            fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        }
    }
    // False when the system let a file be created all the same.
    bool effective() const { return !write_ok_; }

private:
    fs::path dir_;
    int flags_ = 0;
    bool immutable_ = false;
    bool write_ok_ = true;
};

// The duplicate name and its hundred temporary names, all taken by files
// that are not images.
void take_all_duplicate_names(const Scenario& s, const std::string& stem) {
    s.write("MTXDupes/" + stem + ".mtx", "blocker");
    for (int i = 0; i < 100; ++i) {
        std::string counter = i < 10 ? "t" + std::to_string(i) : std::to_string(i);
        s.write("MTXDupes/" + stem + ".m" + counter, "blocker " + std::to_string(i));
    }
}

void expect_duplicate_names_untouched(const Scenario& s, const std::string& stem) {
    EXPECT_EQ(s.read("MTXDupes/" + stem + ".mtx"), "blocker");
    for (int i = 0; i < 100; ++i) {
        std::string counter = i < 10 ? "t" + std::to_string(i) : std::to_string(i);
        EXPECT_EQ(s.read("MTXDupes/" + stem + ".m" + counter), "blocker " + std::to_string(i));
    }
}

}  // namespace

TEST(RenameFailures, EveryNameTakenLeavesTheFileAndCountsIt) {
    Scenario s;
    const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
    s.write("agro.mtx", image);
    s.write("MTXRen/" + AGRO + ".mtx", "target blocker");
    take_all_duplicate_names(s, AGRO);
    LumoResult r = s.run({"rename"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "File MTXRen\\" + AGRO + ".mtx already exists (Original: agro.mtx)\n"
                                   "Out of temp filenames!\n" + summaries(1));
    EXPECT_EQ(s.read("agro.mtx"), image);
    EXPECT_EQ(s.read("MTXRen/" + AGRO + ".mtx"), "target blocker");
    expect_duplicate_names_untouched(s, AGRO);
}

TEST(RenameFailures, InPlaceWithTargetParkingAndDuplicatesTakenLeavesTheFile) {
    Scenario s;
    const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
    s.write("agro.mtx", image);
    // Directories hold the target and the parking name: the walk passes
    // them by, and no move may land on them.
    fs::create_directory(s.start_dir / (AGRO + ".mtx"));
    fs::create_directory(s.start_dir / ("{Lumo}" + AGRO + ".mtx"));
    take_all_duplicate_names(s, AGRO);
    LumoResult r = s.run({"inplace"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + "File .\\" + AGRO + ".mtx already exists (Original: agro.mtx)\n"
                                   "Out of temp filenames!\n" + summaries(1));
    EXPECT_EQ(s.read("agro.mtx"), image);
    EXPECT_TRUE(fs::is_empty(s.start_dir / (AGRO + ".mtx")));
    EXPECT_TRUE(fs::is_empty(s.start_dir / ("{Lumo}" + AGRO + ".mtx")));
    expect_duplicate_names_untouched(s, AGRO);
}

TEST(RenameFailures, ReadOnlyStartDirectoryMovesNothingAndCountsEveryCopy) {
    // The lists cannot be written either; their fallback is drive C.
    if (fs::exists("/mnt/c")) GTEST_SKIP() << "drive C is mounted here";
    for (const char* mode : {"rename", "inplace", "list"}) {
        SCOPED_TRACE(mode);
        Scenario s;
        const std::string agro_image = image_with_crc(catalogue_crc(AGROVATOR));
        const std::string arca_image = image_with_crc(catalogue_crc(ARCAZION));
        s.write("agro.mtx", agro_image);
        s.write("arca.mtx", arca_image);
        std::vector<std::string> order = walk_order(s);
        ReadOnlyDirectory guard(s.start_dir);
        if (!guard.effective()) GTEST_SKIP() << "cannot make a directory read-only here";

        LumoResult r = s.run({mode, "changes"});
        std::string expected = preamble(s);
        for (auto& name : order) {
            const std::string& canonical = name == "agro.mtx" ? AGRO : ARCA;
            // The rename directory is tried once, before the first line is
            // logged; later moves into it fail quietly.
            if (mode == std::string("rename") && name == order[0]) {
                expected += "Error creating dir: 'MTXRen'\n";
                continue;
            }
            // The change log cannot be opened: the console echo is all.
            expected += "New: \"" + canonical + "\"  Old: \"" + name.substr(0, 4) + "\"\n";
            if (mode == std::string("inplace"))
                expected += "File .\\" + canonical + ".mtx already exists (Original: " + name +
                            ")\nError creating dir: 'MTXDupes'\n";
        }
        // Only the Miss summary shows, and that neither list can be written.
        EXPECT_RUN_OUTPUT(r, expected + "You are missing 96 of 98 known Memotech MTX Images (1.02)\n\n"
                                        "Unable to write MTXMiss.txt\nUnable to write MTXHave.txt\n");
        EXPECT_EQ(s.tree(), (std::vector<std::string>{"agro.mtx", "arca.mtx"}));
        EXPECT_EQ(s.read("agro.mtx"), agro_image);
        EXPECT_EQ(s.read("arca.mtx"), arca_image);
    }
}

TEST(RenameFailures, ClassDirectoryThatCannotBeMadeStopsThePreparation) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nAgrovator:Games\\Arcade\nAlice:Adventure\n");
    // A file holds the place of the first level.
    s.write("MTXRen/Games", "not a directory");
    const std::string agro_image = image_with_crc(catalogue_crc(AGROVATOR));
    const std::string alice_image = image_with_crc(catalogue_crc(4));
    s.write("agro.mtx", agro_image);
    s.write("alice.mtx", alice_image);
    LumoResult r = s.run({"rename", "dirs"});
    // The moves into the missing directories fail quietly; both still count.
    EXPECT_RUN_OUTPUT(r, preamble(s) + creating("Games\\Arcade\\") + "Error creating dir: 'MTXRen\\Games\\Arcade'\n" +
                             summaries(2));
    EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/Games", "agro.mtx", "alice.mtx"}));
    EXPECT_EQ(s.read("agro.mtx"), agro_image);
    EXPECT_EQ(s.read("MTXRen/Games"), "not a directory");
}

TEST(RenameFailures, ClassDirectoryLeadingOutOfTheRenameDirectoryIsRefused) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nAgrovator:Games\\..\\..\\outside\nAlice:up/../../x\nArcazion:Ok..\\\n");
    const std::string agro_image = image_with_crc(catalogue_crc(AGROVATOR));
    const std::string alice_image = image_with_crc(catalogue_crc(4));
    const std::string arca_image = image_with_crc(catalogue_crc(ARCAZION));
    s.write("agro.mtx", agro_image);
    s.write("alice.mtx", alice_image);
    s.write("arca.mtx", arca_image);
    LumoResult r = s.run({"rename", "dirs"});
    // The run meets the files in directory order; compare the file moves
    // rather than the order of the per-file lines.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Not creating dir MTXRen\\Games\\..\\..\\outside\\: it leads out of MTXRen\n"
                         "Not creating dir MTXRen\\up/../../x\\: it leads out of MTXRen\n" +
                         creating("Ok..\\") + "\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Cannot move agro.mtx: class directory Games\\..\\..\\outside\\ leads out of MTXRen\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Cannot move alice.mtx: class directory up/../../x\\ leads out of MTXRen\n"),
              std::string::npos);
    EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/Ok../", "MTXRen/Ok../" + ARCA + ".mtx", "agro.mtx", "alice.mtx"}));
    EXPECT_EQ(s.read("agro.mtx"), agro_image);
    EXPECT_FALSE(fs::exists(s.root / "outside"));
    EXPECT_FALSE(fs::exists(s.root / "x"));
    EXPECT_NE(r.out.find(summaries(3)), std::string::npos);
}

TEST(RenameFailures, MoveTargetBeyondThePathLimitIsRefused) {
    // "MTXRen\" and the name: 259 characters fit, 260 do not.
    for (size_t length : {252u, 253u}) {
        SCOPED_TRACE(length);
        Scenario s;
        const std::string name = std::string(length - 4, 'a') + ".mtx";
        const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
        s.write(name, image);
        LumoResult r = s.run({"move"});
        if (length == 252) {
            EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
            EXPECT_EQ(s.read("MTXRen/" + name), image);
        } else {
            EXPECT_RUN_OUTPUT(r, preamble(s) + "Cannot move " + name + ": target path is 260 characters long, limit 259\n" +
                                 summaries(1));
            EXPECT_EQ(s.tree(), with_lists({"MTXRen/", name}));
        }
    }
}

TEST(RenameFailures, ClassDirectoryThatMakesTheTargetTooLongIsRefused) {
    Scenario s;
    const std::string dir = std::string(219, 'd') + "\\";
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nAgrovator:" + dir + "\n");
    const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
    s.write("agro.mtx", image);
    LumoResult r = s.run({"rename", "dirs"});
    // "MTXRen\", 220, 29 and ".mtx": 260.
    EXPECT_RUN_OUTPUT(r, preamble(s) + creating(dir) + "\n" +
                         "Cannot move agro.mtx: target path is 260 characters long, limit 259\n" + summaries(1));
    EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/" + std::string(219, 'd') + "/", "agro.mtx"}));
}

TEST(RenameFailures, DuplicatePathBeyondThePathLimitIsRefused) {
    Scenario s;
    // "MTXRen\" and the name are 258 characters; "MTXDupes\" and it, 260.
    const std::string name = std::string(247, 'a') + ".mtx";
    const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
    s.write(name, image);
    s.write("MTXRen/" + name, "blocker");
    LumoResult r = s.run({"move"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + as_message("File MTXRen\\" + name + " already exists (Original: " + name + ")\n") +
                         "Cannot move " + name + ": target path is 260 characters long, limit 259\n" + summaries(1));
    EXPECT_EQ(s.read(name), image);
    EXPECT_EQ(s.read("MTXRen/" + name), "blocker");
    EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/" + name, name}));
}

TEST(RenameFailures, CollectStopsWhereTheTargetOutgrowsThePathLimit) {
    Scenario s;
    // "h:\temp\", k underscores and the name fit up to k = 8.
    const std::string name = std::string(239, 'c') + ".mtx";
    s.write(name, image_with_crc(catalogue_crc(AGROVATOR)));
    LumoResult r = s.run({"moveit"});
    std::string expected = preamble(s);
    for (int k = 0; k < 9; ++k)
        expected += as_message("Moving [" + name + "] to [h:\\temp\\" + std::string(size_t(k), '_') + name + "]\n");
    expected += "Cannot move " + name + ": target path is 260 characters long, limit 259\n";
    EXPECT_RUN_OUTPUT(r, expected);
    EXPECT_TRUE(s.exists(name));
}

// The class directory text is held in the configuration's short lines, so
// an over-long one can only be shown by filling the rules directly.
TEST(PrepareClassDirectories, SkipsADirectoryBeyondThePathLimitAndMakesTheRest) {
    Scenario s;
    auto run = std::make_unique<::Run>();
    run->rules.class_rules[0] = ClassRule{"Agrovator", std::string(260, 'x') + "\\", "", true};
    run->rules.class_rules[1] = ClassRule{"Alice", "Adventure\\Text\\", "", true};
    run->rules.class_rules_loaded = true;
    fs::path saved = fs::current_path();
    fs::current_path(s.start_dir);
    testing::internal::CaptureStdout();
    bool prepared = prepare_class_directories(run->messages, run->rules);
    std::string out = testing::internal::GetCapturedStdout();
    fs::current_path(saved);
    EXPECT_TRUE(prepared);
    EXPECT_EQ(out, "Cannot create dir MTXRen\\" + std::string(40, 'x') +
                       "...: path is 267 characters long, limit 259\n" + creating("Adventure\\Text\\") + "\n");
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"MTXRen/", "MTXRen/Adventure/", "MTXRen/Adventure/Text/"}));
}

// Plain files that carry the names of the rename and duplicates folders are
// the user's: no run replaces them, writes into them or moves a file away
// under another name. The image that has nowhere to go stays as it is.
TEST(RenameFailures, FilesNamedLikeTheProgramsFoldersAreNeverReplaced) {
    struct Case {
        std::vector<std::string> args;
        std::string notices;   // printed between the scanning line and the summaries
    };
    for (const Case& c : {Case{{"rename"}, ""}, Case{{"move"}, ""},
                          Case{{"rename", "dirs"}, creating("Games\\") + "Error creating dir: 'MTXRen\\Games'\n"}}) {
        SCOPED_TRACE(c.args.back());
        Scenario s;
        if (c.args.size() > 1) write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nAgro:Games\n");
        const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
        s.write("agro.mtx", image);
        s.write("MTXRen", "the user's MTXRen");
        s.write("MTXDupes", "the user's MTXDupes");
        EXPECT_RUN_OUTPUT(s.run(c.args), preamble(s) + c.notices + summaries(1));
        EXPECT_EQ(s.tree(), with_lists({"MTXDupes", "MTXRen", "agro.mtx"}));
        EXPECT_EQ(s.read("agro.mtx"), image);
        EXPECT_EQ(s.read("MTXRen"), "the user's MTXRen");
        EXPECT_EQ(s.read("MTXDupes"), "the user's MTXDupes");
    }
}

// On a file system that tells letter case apart, a name that differs from
// the target only in case is another file: the run must not take it for the
// image itself and rename over it. In place, the image goes to the
// duplicates folder; into MTXRen, it takes its own name beside that file.
TEST(RenameFailures, NameDifferingOnlyInCaseIsAnotherFileAndNeverReplaced) {
    auto cased = [](std::string text, int (*change)(int)) {
        for (char& c : text) c = char(change(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string upper = cased(AGRO, ::toupper), lower = cased(AGRO, ::tolower);
    struct Case {
        const char* mode;
        std::string users_file, image_ends_in;
    };
    for (const Case& c : {Case{"inplace", AGRO + ".mtx", "MTXDupes/" + AGRO + ".mtx"},
                          Case{"rename", "MTXRen/" + lower + ".mtx", "MTXRen/" + AGRO + ".mtx"}}) {
        SCOPED_TRACE(c.mode);
        Scenario s;
        const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
        s.write(upper + ".mtx", image);
        s.write(c.users_file, "the user's own file");
        LumoResult r = s.run({c.mode});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(s.read(c.users_file), "the user's own file");
        EXPECT_EQ(s.read(c.image_ends_in), image);
        EXPECT_FALSE(s.exists(upper + ".mtx"));
    }
}
