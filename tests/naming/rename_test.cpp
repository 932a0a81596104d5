// The rename step as a user meets it: canonical names under every name
// option, class directories, collisions, in-place renames with their second
// walk, listing with the change log, and collecting.
#include <gtest/gtest.h>

#include "naming/rename_fixture.h"

using namespace rename_fixture;

namespace {

// Runs the whole program on scratch collections built from images with chosen CRCs, then compares
// its exact output and the tree it leaves. Recognition hangs on the CRC and not on the file name,
// so a test may name an image as it likes and read the target from the catalogue entry. Where
// several files are present, the expected lines are built from walk_order, taken before the run
// starts moving things. NameCase is the table row for single-file runs: entry picks the CRC, and
// present is the name the file starts with.
struct NameCase {
    std::vector<std::string> args;
    int entry;
    std::string present;
    std::string target;   // relative to the start directory
};

}  // namespace

TEST(Rename, EveryNameOptionGivesItsTarget) {
    // Upper case in an extension is part of the test: rename and inplace turn agro.MTX into a name
    // ending in .mtx, while move leaves .MTX alone. For entry 94 forcexbox drops only the comma
    // and keeps the blanks; entries 0 and 84 come out with no blanks at all.
    const NameCase cases[] = {
        {{"rename"}, AGROVATOR, "agro.MTX", "MTXRen/Agrovator (1985) (Syntaxsoft).mtx"},
        {{"rename", "nosep"}, AGROVATOR, "agro.mtx", "MTXRen/Agrovator(1985)(Syntaxsoft).mtx"},
        {{"rename", "sep_"}, AGROVATOR, "agro.mtx", "MTXRen/Agrovator_(1985)_(Syntaxsoft).mtx"},
        // No catalogue name is over 60 characters, so Joliet fitting leaves them.
        {{"rename", "force63"}, AGROVATOR, "agro.mtx", "MTXRen/Agrovator (1985) (Syntaxsoft).mtx"},
        {{"rename", "forcexbox"}, 0, "t.mtb", "MTXRen/3DTachyonFighter(1984)(CoSoftware)[a1].mtb"},
        {{"rename", "forcexbox"}, 94, "w.mtx", "MTXRen/Wall The (1985) (Syntaxsoft) [a1].mtx"},
        {{"rename", "forcexbox", "sep_"}, 94, "w.mtx", "MTXRen/Wall_The_(1985)_(Syntaxsoft)_[a1].mtx"},
        {{"rename", "forcexbox"}, 84, "s.mtx", "MTXRen/SurfaceScanner(1984)(MegastarGames).mtx"},
        // A later one of force63 / forcexbox clears the other.
        {{"rename", "forcexbox", "force63"}, 94, "w.mtx", "MTXRen/Wall, The (1985) (Syntaxsoft) [a1].mtx"},
        {{"inplace"}, AGROVATOR, "agro.MTX", "Agrovator (1985) (Syntaxsoft).mtx"},
        {{"inplace", "nosep"}, AGROVATOR, "agro.mtx", "Agrovator(1985)(Syntaxsoft).mtx"},
        // move keeps the present name whatever the name options say.
        {{"move"}, AGROVATOR, "agro.MTX", "MTXRen/agro.MTX"},
        {{"move", "nosep", "forcexbox"}, AGROVATOR, "agro.MTX", "MTXRen/agro.MTX"},
    };
    for (const NameCase& c : cases) {
        // Only the first two arguments are shown, so the target is added: the forcexbox cases for
        // entry 94 with and without sep_ would otherwise carry the same trace.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + " -> " + c.target);
        Scenario s;
        const std::string image = image_with_crc(catalogue_crc(c.entry));
        s.write(c.present, image);
        LumoResult r = s.run(c.args);
        // A move to a free name prints nothing of its own, so preamble and summaries are the whole
        // output.
        EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
        std::vector<std::string> expected = {c.target};
        // rfind with position 0 is a prefix test. The tree lists a folder as its own entry with a
        // trailing slash, so targets in MTXRen need that entry too, and in-place targets do not.
        // The order of pushing is free because with_lists sorts.
        if (c.target.rfind("MTXRen/", 0) == 0) expected.push_back("MTXRen/");
        EXPECT_EQ(s.tree(), with_lists(expected));
        EXPECT_EQ(read_file(s.start_dir / c.target), image);
    }
}

// The rename directory is made for the first recognised file, not at the start of the run, so a
// collection of unknown files must stay without one.
TEST(Rename, NoRecognisedFileCreatesNoDirectory) {
    Scenario s;
    s.write("unknown.mtx", image_with_crc(0x12345678));
    LumoResult r = s.run({"rename", "dirs"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(0));
    // With no entry held there is no Have summary and no MTXHave.txt either, hence the false.
    EXPECT_EQ(s.tree(), with_lists({"unknown.mtx"}, false));
}

namespace {

// Three distinct class directories (one named by two rules) and an entry
// that no rule takes.
const char CLASS_FILE[] =
    "[MTX]\n"
    "Agrovator:Games\\Arcade;tap\n"
    "Arcazion:Games\\Arcade\n"
    "Alice:Adventure\n"
    "Chess:Games\\Board\\\n";


}  // namespace

// The three files cover a rule with an extension of its own (tap), a rule without one, and an
// entry no rule matches, which lands directly in MTXRen. The rule for Chess has no file here, yet
// its directory is made, since all class directories are prepared together.
TEST(Rename, DirsSortsIntoClassDirectories) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg", CLASS_FILE);
    s.write("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)));
    s.write("arca.MTX", image_with_crc(catalogue_crc(ARCAZION)));
    s.write("wall.mtx", image_with_crc(catalogue_crc(95)));
    LumoResult r = s.run({"rename", "dirs"});
    // Notices come in rule order, two to a line, and a last single one still gets its line end.
    // Games\Arcade is announced once although two rules name it, and a rule text without a closing
    // backslash is shown with one.
    EXPECT_RUN_OUTPUT(r, preamble(s) +
                         creating("Games\\Arcade\\") + creating("Adventure\\") + "\n" + creating("Games\\Board\\") + "\n" +
                         summaries(3));
    EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/Adventure/", "MTXRen/Games/", "MTXRen/Games/Arcade/",
                                    "MTXRen/Games/Arcade/Agrovator (1985) (Syntaxsoft).tap",
                                    "MTXRen/Games/Arcade/Arcazion (1985) (Colin Marsh).mtx",
                                    "MTXRen/Games/Board/", "MTXRen/Wall, The (1985) (Syntaxsoft).mtx"}));
}

// The rule for Agrovator would give both a directory and the extension tap. Under move neither
// applies, and no class directory is even created.
TEST(Rename, MoveWithDirsUsesNoClassDirectories) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg", CLASS_FILE);
    s.write("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)));
    LumoResult r = s.run({"move", "dirs"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
    EXPECT_EQ(s.tree(), with_lists({"MTXRen/", "MTXRen/agro.mtx"}));
}

// The four files share one CRC but are built to differ in content, so the checks can tell which
// copy landed under which name.
TEST(Rename, FurtherCopiesGoToDuplicatesWithCountedNames) {
    Scenario s;
    for (unsigned i = 0; i < 4; ++i)
        s.write(std::string(1, char('a' + i)) + ".mtx", image_with_crc(catalogue_crc(AGROVATOR), 4096, i));
    // Order and contents must be read before the run, because afterwards the files are gone from
    // these names.
    std::vector<std::string> order = walk_order(s);
    std::vector<std::string> contents;
    for (auto& name : order) contents.push_back(s.read(name));

    LumoResult r = s.run({"rename"});
    std::string expected = preamble(s);
    // Starts at 1 because the first file met takes the free target without a message.
    for (size_t i = 1; i < order.size(); ++i)
        expected += "File MTXRen\\" + AGRO + ".mtx already exists (Original: " + order[i] + ")\n";
    // Four files are still one entry: the summary counts 1, and the copies show only in the
    // duplicates report.
    EXPECT_RUN_OUTPUT(r, expected + summaries(1) + multiple_copies(AGRO, 4));
    EXPECT_EQ(s.read("MTXRen/" + AGRO + ".mtx"), contents[0]);
    EXPECT_EQ(s.read("MTXDupes/" + AGRO + ".mtx"), contents[1]);
    // Once the plain duplicate name is taken, the last two characters of the extension become a
    // counter: the third file gets .mt0 and the fourth .mt1.
    EXPECT_EQ(s.read("MTXDupes/" + AGRO + ".mt0"), contents[2]);
    EXPECT_EQ(s.read("MTXDupes/" + AGRO + ".mt1"), contents[3]);
    EXPECT_EQ(s.tree(), with_lists({"MTXDupes/", "MTXDupes/" + AGRO + ".mt0", "MTXDupes/" + AGRO + ".mt1",
                                    "MTXDupes/" + AGRO + ".mtx", "MTXDupesG.txt", "MTXDupesL.txt", "MTXRen/",
                                    "MTXRen/" + AGRO + ".mtx"}));
}

// Both files end in .MTX, so the result does not depend on which is met first: the winner gets the
// lower-case target, the other keeps .MTX in MTXDupes.
TEST(Rename, DuplicateKeepsItsOwnExtensionCase) {
    Scenario s;
    s.write("a.MTX", image_with_crc(catalogue_crc(AGROVATOR), 4096, 1));
    s.write("b.MTX", image_with_crc(catalogue_crc(AGROVATOR), 4096, 2));
    s.run({"rename"});
    EXPECT_TRUE(s.exists("MTXRen/" + AGRO + ".mtx"));
    EXPECT_TRUE(s.exists("MTXDupes/" + AGRO + ".MTX"));
}

// The first file finds its target held by the second and is parked as {Lumo} plus that target.
// This frees its old name for the second file, and the second walk then moves the parked file to
// the name the second one left.
TEST(Rename, InPlaceSwapParksOneFileAndFinishesInASecondWalk) {
    Scenario s;
    // Each file carries the other's canonical name.
    const std::string agro_image = image_with_crc(catalogue_crc(AGROVATOR));
    const std::string arca_image = image_with_crc(catalogue_crc(ARCAZION));
    s.write(AGRO + ".mtx", arca_image);
    s.write(ARCA + ".mtx", agro_image);
    std::vector<std::string> order = walk_order(s);
    // The first file met wants the second one's name, and so on.
    const std::string first = order[0].substr(0, order[0].size() - 4);
    const std::string second = order[1].substr(0, order[1].size() - 4);

    LumoResult r = s.run({"inplace", "changes"});
    // The parking step logs the canonical name, not the parked one, so the same New name appears
    // in the first and third lines. The second walk logs again but does not count again: two
    // entries, no duplicates report.
    EXPECT_RUN_OUTPUT(r, preamble(s) +
                         "New: \"" + second + "\"  Old: \"" + first + "\"\n"
                         "New: \"" + first + "\"  Old: \"" + second + "\"\n"
                         "New: \"" + second + "\"  Old: \"{Lumo}" + second + "\"\n" +
                         summaries(2));
    EXPECT_EQ(s.tree(), with_lists({AGRO + ".mtx", ARCA + ".mtx", "MTXLog.txt"}));
    EXPECT_EQ(s.read(AGRO + ".mtx"), agro_image);
    EXPECT_EQ(s.read(ARCA + ".mtx"), arca_image);
}

TEST(Rename, InPlaceCopyRacingForATakenNameEndsInDuplicates) {
    Scenario s;
    const std::string keeper = image_with_crc(catalogue_crc(AGROVATOR), 4096, 1);
    const std::string copy = image_with_crc(catalogue_crc(AGROVATOR), 4096, 2);
    s.write(AGRO + ".mtx", keeper);
    s.write("copy.mtx", copy);
    // Whichever comes first, the copy is parked and the second walk finds
    // the name taken for good.
    LumoResult r = s.run({"inplace"});
    // The message names the parked file as the original, since copy.mtx no longer exists by the
    // second walk. Two copies, not three, shows that the parked file was counted only in the first
    // walk.
    EXPECT_RUN_OUTPUT(r, preamble(s) + "File .\\" + AGRO + ".mtx already exists (Original: {Lumo}" + AGRO + ".mtx)\n" +
                         summaries(1) + multiple_copies(AGRO, 2));
    EXPECT_EQ(s.read(AGRO + ".mtx"), keeper);
    EXPECT_EQ(s.read("MTXDupes/" + AGRO + ".mtx"), copy);
    EXPECT_EQ(s.tree(), with_lists({AGRO + ".mtx", "MTXDupes/", "MTXDupes/" + AGRO + ".mtx", "MTXDupesG.txt",
                                    "MTXDupesL.txt"}));
}

TEST(Rename, FileWithItsCanonicalNameIsLeftAloneAndCountedOnce) {
    struct Case {
        const char* log_switch;
        std::string log;   // console echo and MTXLog.txt
    };
    // changes logs a file even when old and new name are equal; changesnew leaves such a file out.
    const Case cases[] = {
        {"changesnew", ""},
        {"changes", "New: \"" + AGRO + "\"  Old: \"" + AGRO + "\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log_switch);
        Scenario s;
        const std::string image = image_with_crc(catalogue_crc(AGROVATOR));
        s.write(AGRO + ".mtx", image);
        LumoResult r = s.run({"inplace", c.log_switch});
        EXPECT_RUN_OUTPUT(r, preamble(s) + c.log + summaries(1));
        EXPECT_EQ(s.read(AGRO + ".mtx"), image);
        std::vector<std::string> files = {AGRO + ".mtx"};
        // With nothing to log, MTXLog.txt is not created at all, so it is expected only for a
        // non-empty log.
        if (!c.log.empty()) {
            files.push_back("MTXLog.txt");
            EXPECT_EQ(s.read("MTXLog.txt"), c.log);
        }
        EXPECT_EQ(s.tree(), with_lists(files));
    }
}

// The log compares and shows names without their extension, so .MTX to .mtx is no change to
// changesnew, although the file is renamed on disk.
TEST(Rename, ChangesnewSkipsAChangeOfExtensionOnly) {
    Scenario s;
    s.write(AGRO + ".MTX", image_with_crc(catalogue_crc(AGROVATOR)));
    LumoResult r = s.run({"inplace", "changesnew"});
    EXPECT_RUN_OUTPUT(r, preamble(s) + summaries(1));
    EXPECT_EQ(s.tree(), with_lists({AGRO + ".mtx"}));
}

TEST(Rename, ListTouchesNothingButLogsAndCounts) {
    struct Case {
        std::vector<std::string> args;
        std::string agro_line;   // for agro.mtx
        std::string arca_line;   // for a file already named like its entry
        bool quiet;
    };
    const std::string agro_new = "New: \"" + AGRO + "\"", agro_old = "Old: \"agro\"";
    const std::string arca_new = "New: \"" + ARCA + "\"", arca_old = "Old: \"" + ARCA + "\"";
    // A trailing minus puts the old name first. The changesnew rows have an empty line for the
    // Arcazion file because it already bears its canonical name.
    const Case cases[] = {
        {{"list", "changes"}, agro_new + "  " + agro_old + "\n", arca_new + "  " + arca_old + "\n", false},
        {{"list", "changes-"}, agro_old + "  " + agro_new + "\n", arca_old + "  " + arca_new + "\n", false},
        {{"list", "changesnew"}, agro_new + "  " + agro_old + "\n", "", false},
        {{"list", "changesnew-"}, agro_old + "  " + agro_new + "\n", "", false},
        {{"list", "changes", "nosep"}, "New: \"Agrovator(1985)(Syntaxsoft)\"  " + agro_old + "\n",
         "New: \"Arcazion(1985)(ColinMarsh)\"  " + arca_old + "\n", false},
        // quiet silences the echo, not the log.
        {{"list", "changes", "quiet"}, agro_new + "  " + agro_old + "\n", arca_new + "  " + arca_old + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        Scenario s;
        s.write("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)));
        s.write(ARCA + ".mtx", image_with_crc(catalogue_crc(ARCAZION)));
        std::string log;
        for (auto& name : walk_order(s)) log += name == "agro.mtx" ? c.agro_line : c.arca_line;
        LumoResult r = s.run(c.args);
        // The whole sum belongs to the second branch: a quiet run must print nothing on standard
        // output, not even the preamble. The macro still expects the banner on standard error.
        EXPECT_RUN_OUTPUT(r, c.quiet ? "" : preamble(s) + log + summaries(2));
        EXPECT_EQ(s.read("MTXLog.txt"), log);
        EXPECT_EQ(s.tree(), with_lists({"agro.mtx", ARCA + ".mtx", "MTXLog.txt"}));
    }
}

// The log is seeded beforehand so that a run which truncated it, rather than appending, would lose
// the earlier line.
TEST(Rename, ChangeLogGrowsFromRunToRun) {
    Scenario s;
    s.write("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)));
    s.write("MTXLog.txt", "earlier line\n");
    s.run({"list", "changes", "nodb"});
    EXPECT_EQ(s.read("MTXLog.txt"), "earlier line\nNew: \"" + AGRO + "\"  Old: \"agro\"\n");
}

// Collecting takes unrecognised files as well, so both files go through all attempts. Attempt k
// puts k underscores before the name, from none up to nine, which gives twenty lines for the two
// files.
TEST(Collect, FileThatCannotBeMovedGetsTenAttempts) {
    // The collection directory lies on drive H, which this system lacks,
    // so every attempt fails and the files stay.
    if (fs::exists("/mnt/h/temp")) GTEST_SKIP() << "drive H is mounted here";
    Scenario s;
    s.write("agro.mtx", image_with_crc(catalogue_crc(AGROVATOR)));
    s.write("unknown.mtx", image_with_crc(0x12345678));
    std::vector<std::string> order = walk_order(s);
    LumoResult r = s.run({"moveit"});
    std::string expected = preamble(s);
    for (auto& name : order)
        for (int k = 0; k < 10; ++k)
            expected += "Moving [" + name + "] to [h:\\temp\\" + std::string(size_t(k), '_') + name + "]\n";
    // A collect run ends without Miss and Have summaries, and the tree below is compared without
    // with_lists because those two lists are not written.
    EXPECT_RUN_OUTPUT(r, expected);
    // collect also writes the scan listing.
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"MTXScan.txt", "agro.mtx", "unknown.mtx"}));
}
