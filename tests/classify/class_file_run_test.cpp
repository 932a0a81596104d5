// The classification file as a user meets it: messages of a run, the
// replaced extension list, and files sorted into class directories.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/lumo_test.h"

namespace {

// Runs the whole program in a Scenario and judges it by its printed text and the files it leaves.
// Class file and images have to be in place before s.run, which reads them: the class file goes
// into the program directory, the images into the start directory. Messages about the class file
// are expected at the very start of the output, so they are compared as a prefix, while the scan
// line may stand anywhere after them. The rename tests compare the resulting tree instead, in
// sorted order.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(ClassFileRun, MessagesAndExtensionList) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg",
               "# rules for this collection\r\n"
               "[MTX]\r\n"
               "EXT=bin\r\n"
               "words\r\n"
               "Agro:Games;toolong\r\n");
    LumoResult r = s.run({"list"});
    // The reported line ends in a bare line feed although the file has CR LF. The second message
    // comes from "toolong", which has seven characters.
    EXPECT_TRUE(starts_with(r.out, "Cannot interpret \"words\n\"\n"
                                   "Extensions in .cfg file must be < 6 chars\n"))
        << r.out;
    EXPECT_NE(r.out.find("Scanning .\\*.bin\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(ClassFileRun, MissingFileUsesDefaults) {
    Scenario s;
    LumoResult r = s.run({"list"});
    const std::string path = reported_path(s.program_dir / "LumoInfo.cfg");
    EXPECT_TRUE(starts_with(r.out, "Cannot open " + path + ", Using Default Settings\n")) << r.out;
    // Without a class file the list keeps its default, .mtb.mtx, and is printed in one piece after
    // the star.
    EXPECT_NE(r.out.find("Scanning .\\*.mtb.mtx\n"), std::string::npos) << r.out;
}

TEST(ClassFileRun, RenameSortsIntoClassDirectories) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg",
               "[MTX]\n"
               "*0123456789:Numbers;bin;N\n"
               "Agro:Games\\Arcade;tap\n"
               "Chess:Games\\Board\n");
    s.write("agro.MTX", image_with_crc(catalogue_crc(3)));   // Agrovator (1985) (Syntaxsoft)
    s.write("tachyon.mtx", image_with_crc(catalogue_crc(1)));  // 3D Tachyon Fighter
    s.write("alice.Mtx", image_with_crc(catalogue_crc(4)));    // no rule matches
    LumoResult r = s.run({"rename", "dirs"});
    // Entry 1 begins with a digit, so the first rule sends it to Numbers as .bin. Entry 3 matches
    // Agro and gets .tap. Entry 4 matches no rule and stays directly in MTXRen with .mtx.
    // Games/Board is made although no file belongs there.
    const std::vector<std::string> expected = {
        "MTXMiss.txt",
        "MTXRen/",
        "MTXRen/Alice in Wonderland (1983) (Continental Software).mtx",
        "MTXRen/Games/",
        "MTXRen/Games/Arcade/",
        "MTXRen/Games/Arcade/Agrovator (1985) (Syntaxsoft).tap",
        "MTXRen/Games/Board/",
        "MTXRen/Numbers/",
        "MTXRen/Numbers/3D Tachyon Fighter (1984) (Continental Software).bin",
    };
    std::vector<std::string> tree = s.tree();
    // The Have list and the duplicate lists are left out, as this test is about sorting.
    std::erase_if(tree, [](const std::string& p) { return p == "MTXHave.txt" || p.starts_with("MTXDupes"); });
    EXPECT_EQ(tree, expected) << r.out;
}

TEST(ClassFileRun, EmptyPatternEndsMatchingButNotTheDirectories) {
    Scenario s;
    write_file(s.program_dir / "LumoInfo.cfg",
               "[MTX]\n"
               "Agro:Games\n"
               ":Unreachable\n"
               "Alice:Adventure\n");
    // Entry 3 matches before the empty pattern is reached. Entry 4 gets to the empty pattern
    // before its own rule.
    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));    // Agrovator (1985) (Syntaxsoft)
    s.write("alice.mtx", image_with_crc(catalogue_crc(4)));   // Alice in Wonderland ...
    s.run({"rename", "dirs"});
    // Rules after the empty pattern still get their directories, but no
    // file is sorted by them.
    std::vector<std::string> tree = s.tree();
    std::erase_if(tree, [](const std::string& p) { return !p.starts_with("MTXRen"); });
    EXPECT_EQ(tree, (std::vector<std::string>{
                        "MTXRen/",
                        "MTXRen/Adventure/",
                        "MTXRen/Alice in Wonderland (1983) (Continental Software).mtx",
                        "MTXRen/Games/",
                        "MTXRen/Games/Agrovator (1985) (Syntaxsoft).mtx",
                        "MTXRen/Unreachable/",
                    }));
}
