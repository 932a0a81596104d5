// The walk as a user meets it: which directories each mode enters, the
// noscan markers, hidden entries, and what the scan modes list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "scan_support.h"

using namespace scan_support;

namespace {

// Catalogue entries used below, and two CRCs no entry has.
constexpr int TOP = 8, HIDDEN_FILE = 9, OTHER = 10, SUB = 11, INNER = 12, HIDDEN_DIR = 13, KEPT = 14, KEPT2 = 15;
constexpr uint32_t NEW_TOP = 0x01020304, NEW_SUB = 0x0a0b0c0d;

void write_tree(const Scenario& s) {
    s.write("Game.MTX", image_with_crc(catalogue_crc(TOP)));
    s.write("new.mtx", image_with_crc(NEW_TOP));
    s.write(".hidden.mtx", image_with_crc(catalogue_crc(HIDDEN_FILE)));
    s.write("other.bin", image_with_crc(catalogue_crc(OTHER)));
    s.write("sub/Deep.mtb", image_with_crc(catalogue_crc(SUB)));
    s.write("sub/new2.mtx", image_with_crc(NEW_SUB));
    s.write("sub/inner/inner.mtx", image_with_crc(catalogue_crc(INNER)));
    s.write(".hid/h.mtx", image_with_crc(catalogue_crc(HIDDEN_DIR)));
    s.write("kept/_noscan.Lumo", "");
    s.write("kept/k.mtx", image_with_crc(catalogue_crc(KEPT)));
    s.write("kept2/_noscan.LumoMTX", "");
    s.write("kept2/k2.mtx", image_with_crc(catalogue_crc(KEPT2)));
}

const std::vector<std::string> DESCENT_MESSAGES = {
    "Scanning .\\sub\\*.mtb.mtx",   "Scanning .\\inner\\*.mtb.mtx", "Scanning .\\kept\\*.mtb.mtx",
    "Skipping .\\kept (noscan file found)", "Scanning .\\kept2\\*.mtb.mtx",
    "Skipping .\\kept2 (noscan file found)",
};

}  // namespace

TEST(WalkScenario, ScanModesListAndDescendWhereTheyShould) {
    ScanScenario s;
    write_tree(s);
    const std::string top = listed(catalogue_crc(TOP), "Game"), fresh = listed(NEW_TOP, "new"),
                      hidden = listed(catalogue_crc(HIDDEN_FILE), ".hidden"),
                      sub = listed(catalogue_crc(SUB), "Deep"), fresh_sub = listed(NEW_SUB, "new2"),
                      inner = listed(catalogue_crc(INNER), "inner");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        bool descends;
    };
    const Case cases[] = {
        {{"scan"}, {top, fresh, hidden}, false},
        {{"scand"}, {top, fresh, hidden, sub, fresh_sub, inner}, true},
        {{"scannew"}, {fresh}, false},
        {{"scannewd"}, {fresh, fresh_sub}, true},
        {{"scannew", "deep"}, {top, fresh, hidden}, false},
        {{"scannewd", "deep"}, {top, fresh, hidden, sub, fresh_sub, inner}, true},
        {{"scan", "deep"}, {top, fresh, hidden}, false},
    };
    for (const Case& c : cases) {
        s.forget_listing();
        LumoResult r = s.run(c.args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(after_preamble(r.out), c.descends ? sorted(DESCENT_MESSAGES) : std::vector<std::string>{}) << what;
        EXPECT_EQ(sorted_lines(s.listing()), sorted(c.lines)) << what;
        if (c.descends) {
            // The marker message follows its own directory's line.
            EXPECT_NE(r.out.find("Scanning .\\kept\\*.mtb.mtx\nSkipping .\\kept (noscan file found)\n"),
                      std::string::npos);
        }
    }
    // The walk touched nothing.
    s.forget_listing();
    EXPECT_EQ(s.tree(), (std::vector<std::string>{".hid/", ".hid/h.mtx", ".hidden.mtx", "Game.MTX", "kept/",
                                                  "kept/_noscan.Lumo", "kept/k.mtx", "kept2/", "kept2/_noscan.LumoMTX",
                                                  "kept2/k2.mtx", "new.mtx", "other.bin", "sub/", "sub/Deep.mtb",
                                                  "sub/inner/", "sub/inner/inner.mtx", "sub/new2.mtx"}));
}

// The listing is appended to, run after run.
TEST(WalkScenario, ListingGrowsFromRunToRun) {
    ScanScenario s;
    s.write("Game.MTX", image_with_crc(catalogue_crc(TOP)));
    s.run({"scan"});
    s.run({"scan"});
    EXPECT_EQ(s.listing(), "\"9d7538c3 Game\",\n\"9d7538c3 Game\",\n");
}

// A marker in the start directory itself excludes nothing.
TEST(WalkScenario, MarkerInStartDirectoryHasNoEffect) {
    ScanScenario s;
    s.write("_noscan.Lumo", "");
    s.write("Game.MTX", image_with_crc(catalogue_crc(TOP)));
    LumoResult r = s.run({"scand"});
    EXPECT_EQ(r.out, preamble());
    EXPECT_EQ(s.listing(), "\"9d7538c3 Game\",\n");
}

// A pipe that carries a marker's name is no marker file: the directory is
// walked, and the pipe is never opened (that would wait for a writer).
TEST(WalkScenario, PipeNamedLikeAMarkerExcludesNothing) {
    ScanScenario s;
    s.write("sub/Game.MTX", image_with_crc(catalogue_crc(TOP)));
    ASSERT_EQ(mkfifo((s.start_dir / "sub" / "_noscan.Lumo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((s.start_dir / "sub" / "_noscan.LumoMTX").c_str(), 0644), 0);
    LumoResult r = s.run({"scand"}, "\n", {}, 30'000'000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, preamble() + "Scanning .\\sub\\*.mtb.mtx\n");
    EXPECT_EQ(s.listing(), "\"9d7538c3 Game\",\n");
}

// Rename and list stay in the start directory; listd descends, but not
// into hidden or marked directories.
TEST(WalkScenario, RenameAndListDescentRules) {
    {
        ScanScenario s;
        write_tree(s);
        s.run({"rename"});
        EXPECT_TRUE(s.exists("MTXRen/" + catalogue_name(TOP) + ".mtx"));
        EXPECT_TRUE(s.exists("sub/Deep.mtb"));
        EXPECT_TRUE(s.exists("sub/inner/inner.mtx"));
    }
    for (const char* mode : {"list", "listd"}) {
        ScanScenario s;
        write_tree(s);
        LumoResult r = s.run({mode});
        std::string have = s.read("MTXHave.txt");
        auto holds = [&](int entry) { return have.find("\n" + catalogue_name(entry) + "\n") != std::string::npos; };
        bool deep = std::string(mode) == "listd";
        EXPECT_TRUE(holds(TOP)) << mode;
        EXPECT_TRUE(holds(HIDDEN_FILE)) << mode;
        EXPECT_EQ(holds(SUB), deep) << mode;
        EXPECT_EQ(holds(INNER), deep) << mode;
        for (int absent : {OTHER, HIDDEN_DIR, KEPT, KEPT2}) EXPECT_FALSE(holds(absent)) << mode << " " << absent;
        EXPECT_EQ(r.out.find("Scanning .\\.hid"), std::string::npos) << mode;
    }
}

// The second walk of an in-place rename hands on only the parked files:
// the file of the wrong size is reported once, not once per walk.
TEST(WalkScenario, SecondWalkOnlyMeetsParkedFiles) {
    ScanScenario s;
    const std::string canonical = catalogue_name(3) + ".mtx";
    s.write(canonical, image_with_crc(catalogue_crc(3), 4096, 1));
    s.write("agro.mtx", image_with_crc(catalogue_crc(3), 4096, 2));
    s.write("short.mtx", std::string(2999, '\xff'));
    LumoResult r = s.run({"inplace"});
    const std::string message = "Unrecognized image size in short.mtx\n";
    size_t first = r.out.find(message);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(message, first + 1), std::string::npos) << r.out;
    for (const std::string& name : s.tree()) EXPECT_EQ(name.find("{Lumo}"), std::string::npos) << name;
    EXPECT_TRUE(s.exists(canonical));
    EXPECT_TRUE(s.exists("short.mtx"));
    EXPECT_FALSE(s.exists("agro.mtx"));
}

// Containers go to their own handlers whatever the extension list says,
// never to the loose-file handler, even when the list accepts every name.
TEST(WalkScenario, ContainersNeverReachTheLooseFileHandler) {
    ScanScenario s(".");
    for (const char* name : {"a.zip", "b.RAR", "c.tar.gz", "d.bin"}) s.write(name, "tiny");
    LumoResult r = s.run({"scan"});
    EXPECT_EQ(after_preamble(r.out, "."),
              sorted({"Unrecognized image size in d.bin", "c.tar.gz is not a GZ file", "b.RAR is not a RAR file",
                      "Error in zipfile a.zip",
                      "The zipfile seems to be corrupt, please check it", "a.zip is not a ZIP file"}));
}

// The walk keeps the directory it must return to in 508 characters; it
// does not enter a subdirectory from a directory whose path is longer.
TEST(WalkScenario, DescentStopsWhereTheWayBackWouldNotFit) {
    ScanScenario s;
    const std::string level(60, 'd');
    const size_t start_length = fs::canonical(s.start_dir).string().size();
    fs::path relative;
    size_t entered = 0;
    for (int depth = 1; depth <= 10; ++depth) {
        relative /= level;
        s.write(relative / "x.mtx", image_with_crc(0x50000000u + uint32_t(depth)));
        // Level depth is entered from a directory of this length.
        if (start_length + size_t(depth - 1) * (level.size() + 1) <= 508) entered = size_t(depth);
    }
    ASSERT_LT(entered, 10u);
    LumoResult r = s.run({"scand"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sorted_lines(s.listing()).size(), entered);
    for (size_t depth = 1; depth <= 10; ++depth)
        EXPECT_EQ(s.listing().find(listed(0x50000000u + uint32_t(depth), "x")) != std::string::npos, depth <= entered)
            << depth;
}

// Markers as the listing shows them: a folder that may be searched but not
// read cannot be listed, so its marker is looked for by name as before and
// still keeps it out; a marker that cannot be opened, or a folder bearing a
// marker's name, keeps nothing out.
TEST(WalkScenario, MarkersWhereTheListingCannotTell) {
    ScanScenario s;
    s.unprivileged = true;
    s.write("searchable/_noscan.Lumo", "");
    s.write("searchable/in.mtx", image_with_crc(catalogue_crc(KEPT)));
    s.write("locked_marker/_noscan.LumoMTX", "");
    s.write("locked_marker/in.mtx", image_with_crc(catalogue_crc(SUB)));
    fs::permissions(s.start_dir / "locked_marker" / "_noscan.LumoMTX", fs::perms::none);
    s.write("folder_marker/_noscan.Lumo/x.txt", "");
    s.write("folder_marker/in.mtx", image_with_crc(catalogue_crc(INNER)));
    s.share_with_unprivileged_user();
    fs::permissions(s.start_dir / "searchable", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    LumoResult r = s.run({"scand"});
    EXPECT_EQ(after_preamble(r.out),
              sorted({"Scanning .\\searchable\\*.mtb.mtx", "Skipping .\\searchable (noscan file found)",
                      "Scanning .\\locked_marker\\*.mtb.mtx", "Scanning .\\folder_marker\\*.mtb.mtx",
                      "Scanning .\\_noscan.Lumo\\*.mtb.mtx"}));
    EXPECT_EQ(sorted_lines(s.listing()),
              sorted({listed(catalogue_crc(SUB), "in"), listed(catalogue_crc(INNER), "in")}));
    fs::permissions(s.start_dir / "searchable", fs::perms::owner_all);
}
