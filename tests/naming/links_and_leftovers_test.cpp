// Files a run must not move or must clear away: symbolic links to images
// stay where they are and still count, and the temporary files a killed
// run left beside its lists and in the rename and duplicates folders are
// removed by the next run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cctype>
#include <unistd.h>

#include "naming/rename_fixture.h"
#include "support/archives.h"

using namespace rename_fixture;

namespace {

bool contains_line(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

}  // namespace

// l.mtx -> real.mtx beside it, and far.mtx -> an image outside the start
// directory: in every mode that moves files, both links stay as they were,
// the real file goes where it belongs (never into the duplicates folder as
// a copy of its own link), and every image still counts.
TEST(Links, AreNeverMovedAndStillCount) {
    for (const char* mode : {"rename", "move", "inplace"}) {
        SCOPED_TRACE(mode);
        Scenario s;
        const std::string agro = image_with_crc(catalogue_crc(AGROVATOR));
        const std::string arca = image_with_crc(catalogue_crc(ARCAZION));
        s.write("real.mtx", agro);
        fs::create_directory(s.root / "elsewhere");
        write_file(s.root / "elsewhere" / "arca.mtx", arca);
        fs::create_symlink("real.mtx", s.start_dir / "l.mtx");
        fs::create_symlink("../elsewhere/arca.mtx", s.start_dir / "far.mtx");

        LumoResult r = s.run({mode});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains_line(r.out, "far.mtx is a symbolic link: left where it is")) << r.out;
        EXPECT_TRUE(contains_line(r.out, "You have 2 of 98 known Memotech MTX Images (1.02)")) << r.out;
        EXPECT_TRUE(fs::is_symlink(s.start_dir / "l.mtx"));
        EXPECT_EQ(fs::read_symlink(s.start_dir / "l.mtx"), "real.mtx");
        EXPECT_TRUE(fs::is_symlink(s.start_dir / "far.mtx"));
        EXPECT_EQ(s.read("far.mtx"), arca);
        EXPECT_EQ(read_file(s.root / "elsewhere" / "arca.mtx"), arca);
        EXPECT_FALSE(s.exists("MTXDupes"));
        // The real file was moved or renamed, or stayed; it is whole, once.
        int copies = 0;
        for (auto& e : fs::recursive_directory_iterator(s.start_dir))
            if (!e.is_symlink() && e.is_regular_file() && read_file(e.path()) == agro) ++copies;
        EXPECT_EQ(copies, 1);
        const std::string have = s.read("MTXHave.txt");
        EXPECT_NE(have.find(AGRO), std::string::npos);
        EXPECT_NE(have.find(ARCA), std::string::npos);
    }
}

// A link to a container holding one image is a file the rename step
// would move as a whole: it stays too, and the image counts.
TEST(Links, ToAContainerStay) {
    Scenario s;
    fs::create_directory(s.root / "elsewhere");
    write_file(s.root / "elsewhere" / "agro.zip", make_zip({zip_member("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)))}));
    fs::create_symlink("../elsewhere/agro.zip", s.start_dir / "agro.zip");
    LumoResult r = s.run({"rename"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains_line(r.out, "agro.zip is a symbolic link: left where it is")) << r.out;
    EXPECT_TRUE(contains_line(r.out, "You have 1 of 98 known Memotech MTX Images (1.02)")) << r.out;
    EXPECT_TRUE(fs::is_symlink(s.start_dir / "agro.zip"));
    EXPECT_TRUE(fs::exists(s.root / "elsewhere" / "agro.zip"));
    EXPECT_FALSE(s.exists("MTXRen/" + AGRO + ".zip"));
}

// Leftovers of a killed run, named as the platform names its temporary
// files after a writer that is gone: beside the lists, beside the
// database, and in the rename and duplicates folders. The next run removes
// them and says so; a file of a live writer and the user's own hidden
// files stay.
TEST(Leftovers, TemporariesOfAKilledRunAreRemovedByTheNext) {
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child);
    const std::string live = std::to_string(getpid());

    Scenario s;
    const std::string agro = image_with_crc(catalogue_crc(AGROVATOR));
    s.write("agro.mtx", agro);
    s.write("copy.mtx", agro);
    s.write(".MTXHave.txt.tmp" + gone + "-0", "cut list");
    s.write(".MTXMiss.txt.tmp" + live + "-1", "a live writer's");
    s.write(".hidden notes", "mine");
    write_file(s.program_dir / (".LumoMTX.db.tmp" + gone + "-2"), "LUMO");
    s.write("MTXRen/." + AGRO + ".mtx.tmp" + gone + "-3", "partial copy");
    s.write("MTXDupes/." + AGRO + ".mtx.tmp" + gone + "-4", "partial copy");

    LumoResult r = s.run({"rename"});
    EXPECT_EQ(r.status, 0);
    const std::string start = to_windows_path(s.start_dir.string());
    const std::string prog = to_windows_path(s.program_dir.string()) + "\\";
    for (const std::string& where : {start, prog, std::string("MTXRen"), std::string("MTXDupes")})
        EXPECT_TRUE(contains_line(r.out, "Removed 1 temporary file left in " + where + " by an interrupted run"))
            << where << "\n" << r.out;
    EXPECT_FALSE(s.exists(".MTXHave.txt.tmp" + gone + "-0"));
    EXPECT_FALSE(fs::exists(s.program_dir / (".LumoMTX.db.tmp" + gone + "-2")));
    EXPECT_FALSE(s.exists("MTXRen/." + AGRO + ".mtx.tmp" + gone + "-3"));
    EXPECT_FALSE(s.exists("MTXDupes/." + AGRO + ".mtx.tmp" + gone + "-4"));
    EXPECT_EQ(s.read(".MTXMiss.txt.tmp" + live + "-1"), "a live writer's");
    EXPECT_EQ(s.read(".hidden notes"), "mine");
    EXPECT_EQ(s.read("MTXRen/" + AGRO + ".mtx"), agro);
}

namespace {

// The machine's name as the program puts it in its temporaries' names.
std::string host_tag() {
    char name[256] = {};
    EXPECT_EQ(gethostname(name, sizeof name - 1), 0);
    std::string tag = std::string(name).substr(0, 32);
    for (char& c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return tag;
}

std::string gone_process() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    EXPECT_GT(child, 0);
    EXPECT_EQ(waitpid(child, nullptr, 0), child);
    return std::to_string(child);
}

}  // namespace

// Every run that writes a file clears the stale temporaries of the start
// and program folders, of the rename, class and duplicates folders that
// are there, and of every folder its walk lists (a joined image's
// temporary in a subfolder); temporaries of both patterns count. A live
// run's file and another machine's stay, and so does everything in a
// folder the walk does not list.
TEST(Leftovers, EveryWritingRunClearsEveryFolderItMeets) {
    const std::string gone = gone_process();
    const std::string live = std::to_string(getpid());
    const std::string host = host_tag();
    struct Case {
        std::vector<std::string> args;
        bool walks_subfolders;
    };
    const std::vector<Case> cases = {
        {{"rename"}, false}, {{"rename", "dirs"}, false}, {{"move"}, false},     {{"inplace"}, false},
        {{"list"}, false},   {{"listd"}, true},           {{"scan"}, false},     {{"scand"}, true},
        {{"scannew"}, false}, {{"scannewd"}, true},       {{"audit1", "logmsgs"}, false},
    };
    const std::string sub_stale = "sub/.tape.smd.tmp" + gone + "@" + host + "-5";
    const std::vector<std::string> stale_planted = {
        ".MTXHave.txt.tmp" + gone + "-0", "MTXRen/.x.mtx.tmp" + gone + "-2",
        "MTXRen/Games/.y.mtx.tmp" + gone + "@" + host + "-3", "MTXDupes/.z.mtx.tmp" + gone + "-4"};
    const std::vector<std::string> kept = {".MTXMiss.txt.tmp" + gone + "@another-host-6",
                                           "sub/.a.mtx.tmp" + live + "@" + host + "-7", "MTXRen/.notes.tmp" + gone};
    for (const Case& c : cases) {
        std::string mode;
        for (const std::string& a : c.args) mode += a + " ";
        SCOPED_TRACE(mode);
        Scenario s;
        write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nAgrovator:Games\\\n");
        s.write("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)));
        for (const std::string& name : stale_planted) s.write(name, "partial");
        s.write(sub_stale, "partial");
        for (const std::string& name : kept) s.write(name, "keep");
        write_file(s.program_dir / (".LumoMTX.db.tmp" + gone + "@" + host + "-1"), "LUMO");

        LumoResult r = s.run(c.args);
        EXPECT_EQ(r.status, 0);
        const std::string start = reported_path(s.start_dir);
        const std::string prog = reported_path(s.program_dir) + "\\";
        for (const std::string& where : {start, prog, std::string("MTXRen"), std::string("MTXRen\\Games"),
                                          std::string("MTXDupes")})
            EXPECT_TRUE(contains_line(r.out, "Removed 1 temporary file left in " + where + " by an interrupted run"))
                << where << "\n" << r.out;
        for (const std::string& name : stale_planted) EXPECT_FALSE(s.exists(name)) << name;
        EXPECT_FALSE(fs::exists(s.program_dir / (".LumoMTX.db.tmp" + gone + "@" + host + "-1")));
        EXPECT_EQ(contains_line(r.out, "Removed 1 temporary file left in .\\sub by an interrupted run"),
                  c.walks_subfolders)
            << r.out;
        EXPECT_EQ(s.exists(sub_stale), !c.walks_subfolders);
        for (const std::string& name : kept) EXPECT_EQ(s.read(name), "keep") << name;
    }
}

// A scand run shows each clearing where the walk meets the folder, and
// hands nothing it cleared (nor any temporary it does not want) on.
TEST(Leftovers, WalkClearsAsItListsAndOutputIsOtherwiseUnchanged) {
    const std::string gone = gone_process();
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg", "[MTX]\nEXT=.mtx.1\n");
    s.write("sub/tape.1", image_with_crc(catalogue_crc(AGROVATOR)));
    s.write("sub/.tape.smd.tmp" + gone + "-0", "partial");
    s.write("sub/deeper/.MTXScan.txt.tmp" + gone + "@" + host_tag() + "-1", "partial");
    s.write("sub/deeper/.b.mtx.tmp" + gone + "-2", "partial");
    LumoResult r = s.run({"scand"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Unable to open LumoMTX.db\n\nStats: 98 entries, 3 redumps, 0 hacks/trainers, 0 bad/overdumps\n"
                     "Scanning .\\*.mtx.1\n"
                     "Scanning .\\sub\\*.mtx.1\n"
                     "Removed 1 temporary file left in .\\sub by an interrupted run\n"
                     "Scanning .\\deeper\\*.mtx.1\n"
                     "Removed 2 temporary files left in .\\deeper by an interrupted run\n");
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"MTXScan.txt", "sub/", "sub/deeper/", "sub/tape.1"}));
}
