// Files a run must not move or must clear away: symbolic links to images
// stay where they are and still count, and the temporary files a killed
// run left beside its lists and in the rename and duplicates folders are
// removed by the next run.
#include <gtest/gtest.h>

#include <sys/wait.h>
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
