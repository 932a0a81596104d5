// The Have, Miss and duplicate lists and the database, written from
// counters set by hand in a scratch start and program directory.
#include <gtest/gtest.h>

#include "report_fixture.h"

namespace {

// Ties a catalogue run to scratch directories, so that every list and the database land where the
// test can read them. Only the program directory gets a trailing backslash.
struct ListRun {
    Scenario dirs;
    std::unique_ptr<Run> run = catalogue_run();
    ListRun() {
        run->messages.dirs.start_directory = to_windows_path(dirs.start_dir.string());
        run->messages.dirs.program_directory = to_windows_path(dirs.program_dir.string()) + "\\";
    }
    // have is the total including earlier sessions, copies is what this session found. An entry
    // known before and found twice now is therefore (3, 2). Both are cut to eight bits, so keep
    // test values within 0 to 255.
    void hold(int entry, int have, int copies) {
        run->collection.have[size_t(entry)] = uint8_t(have);
        run->collection.copies[size_t(entry)] = uint8_t(copies);
    }
    // Writes the Miss list before the Have list, and the expected console texts rely on that
    // order.
    std::string lists() {
        return printed([&] {
            write_miss_list(lists_of(*run), run->messages);
            write_have_list(lists_of(*run), run->messages);
        });
    }
    std::string database() const { return read_file(dirs.program_dir / "LumoMTX.db"); }
};

// Most significant byte first, the order of the CRCs in the database: 0x9d64a3e2 becomes 9d 64 a3
// e2. The braces build the string from exactly four characters, so zero bytes are kept.
std::string big_endian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Keeps the order of its arguments, so pass entries in ascending order to match the written lists.
std::string names(std::initializer_list<int> entries) {
    std::string out;
    for (int e : entries) out += catalogue_name(e) + "\n";
    return out;
}

// The length is given because the literal holds zero bytes; without it the string would end after
// "LUMO".
const std::string DB_HEADER("LUMO\0\0\0\x19", 8);

}  // namespace

TEST(Lists, NothingHeldWritesOnlyTheFullMissList) {
    ListRun t;
    // The console line has no leading space, whereas the heading in the file has one.
    EXPECT_EQ(t.lists(), "You are missing 98 of 98 known Memotech MTX Images (1.02)\n\n");
    std::string all;
    for (int i = 0; i < CATALOGUE_SIZE; i++) all += catalogue_name(i) + "\n";
    EXPECT_EQ(t.dirs.read("MTXMiss.txt"), " You are missing 98 of 98 known Memotech MTX Images (1.02)\n\n" + all);
    EXPECT_EQ(t.dirs.tree(), std::vector<std::string>{"MTXMiss.txt"});
    // tree() covers the start directory only, so the absence of the database needs its own check.
    EXPECT_FALSE(fs::exists(t.dirs.program_dir / "LumoMTX.db"));
}

TEST(Lists, HeldEntriesDuplicatesAndTheDatabase) {
    ListRun t;
    t.hold(3, 1, 1);      // found once, new
    t.hold(8, 2, 1);      // known before and found again
    t.hold(59, 3, 2);     // known before and found twice
    t.hold(90, 127, 127); // the counters stop at 127
    t.hold(97, 1, 0);     // known before, not seen now
    std::string missing;
    for (int i = 0; i < CATALOGUE_SIZE; i++)
        if (i != 3 && i != 8 && i != 59 && i != 90 && i != 97) missing += catalogue_name(i) + "\n";

    // The session list goes by copies, so only 59 and 90 are in it. Entry 8 was found once now and
    // counts as a duplicate only through the total in have.
    std::string dupes_session = catalogue_name(59) + " [2 copies]\n" + catalogue_name(90) + " [127 copies]\n";
    // The closing total counts entries, not copies: 8, 59 and 90 make 3.
    EXPECT_EQ(t.lists(), "You are missing 93 of 98 known Memotech MTX Images (1.02)\n\n"
                         "You have 5 of 98 known Memotech MTX Images (1.02)\n\n"
                         "Multiple copies of the following were found (this session):\n" +
                             dupes_session + "3 duplicates in total were found (previous + this session)\n");
    EXPECT_EQ(t.dirs.read("MTXMiss.txt"), " You are missing 93 of 98 known Memotech MTX Images (1.02)\n\n" + missing);
    EXPECT_EQ(t.dirs.read("MTXHave.txt"),
              " You have 5 of 98 known Memotech MTX Images (1.02)\n\n" + names({3, 8, 59, 90, 97}));
    // MTXDupesG shows the have counter, so entry 59 has 3 copies here and 2 in the session list.
    EXPECT_EQ(t.dirs.read("MTXDupesG.txt"), catalogue_name(8) + " [2 copies]\n" + catalogue_name(59) +
                                                " [3 copies]\n" + catalogue_name(90) + " [127 copies]\n");
    EXPECT_EQ(t.dirs.read("MTXDupesL.txt"), dupes_session);
    // One CRC for each held entry in catalogue order, 97 included although this session did not
    // see it: 8 header bytes and 5 times 4 make 28.
    EXPECT_EQ(t.database(), DB_HEADER + big_endian(0x9d64a3e2) + big_endian(0x9d7538c3) + big_endian(0x9ca858cc) +
                                big_endian(catalogue_crc(90)) + big_endian(0x1b6c9598));

    // A later run with no duplicates replaces the Have list and the
    // database, keeps MTXDupesG and adds nothing to MTXDupesL.
    t.run->collection = CollectionState{};
    t.hold(0, 1, 1);
    t.lists();
    EXPECT_EQ(t.dirs.read("MTXHave.txt"), " You have 1 of 98 known Memotech MTX Images (1.02)\n\n" + names({0}));
    EXPECT_EQ(t.database(), DB_HEADER + big_endian(0x505195d0));
    EXPECT_NE(t.dirs.read("MTXDupesG.txt").find("[127 copies]"), std::string::npos);
    EXPECT_EQ(t.dirs.read("MTXDupesL.txt"), dupes_session);

    // And one with duplicates of its own appends to MTXDupesL.
    t.hold(0, 2, 2);
    t.lists();
    // MTXDupesG is rewritten when there are duplicates, so the three earlier entries are gone,
    // while MTXDupesL keeps its old lines in front of the new one.
    EXPECT_EQ(t.dirs.read("MTXDupesG.txt"), catalogue_name(0) + " [2 copies]\n");
    EXPECT_EQ(t.dirs.read("MTXDupesL.txt"), dupes_session + catalogue_name(0) + " [2 copies]\n");
}

TEST(Lists, ExcludedClassesAndTheOldFormat) {
    ListRun t;
    t.run->rules.class_rules_loaded = true;
    t.run->rules.class_rules[0].pattern = "Qogo";
    // The rule matches entries 64 to 66. They leave the Miss list and also the known total: 98 - 3
    // = 95.
    t.run->rules.class_rules[0].counts_as_missing = false;
    std::string listed;
    for (int i = 0; i < CATALOGUE_SIZE; i++)
        if (i < 64 || i > 66) listed += catalogue_name(i) + "\n";

    EXPECT_EQ(t.lists(), "You are missing 95 of 95 known Memotech MTX Images (1.02)\n\n");
    EXPECT_EQ(t.dirs.read("MTXMiss.txt"), " You are missing 95 of 95 known Memotech MTX Images (1.02)\n\n" + listed);

    // The old format puts the version before "(Images)" and adds the number of excluded entries;
    // the names listed stay the same.
    t.run->options.oldformat = true;
    EXPECT_EQ(t.lists(), "You are missing 95 of 95 known Memotech MTX 1.02 (Images) (3 excluded)\n\n");
    EXPECT_EQ(t.dirs.read("MTXMiss.txt"),
              " You are missing 95 of 95 known Memotech MTX 1.02 (Images) (3 excluded)\n\n" + listed);

    // A held entry of an excluded class leaves the exclusion count.
    t.hold(65, 1, 1);
    // Holding 65 leaves 2 excluded, so 98 - 2 = 96 are known and 95 of them missing. The Have line
    // still counts against all 98 and mentions no exclusions.
    EXPECT_EQ(t.lists(), "You are missing 95 of 96 known Memotech MTX 1.02 (Images) (2 excluded)\n\n"
                         "You have 1 of 98 known Memotech MTX 1.02 (Images)\n\n");
}

TEST(Lists, NodbLeavesTheDatabaseAlone) {
    ListRun t;
    write_file(t.dirs.program_dir / "LumoMTX.db", "old bytes");
    t.run->options.nodb = true;
    t.hold(5, 1, 1);
    // nodb affects the database alone: the Have list is still written, and the notice follows the
    // count line.
    EXPECT_EQ(printed([&] { write_have_list(lists_of(*t.run), t.run->messages); }),
              "You have 1 of 98 known Memotech MTX Images (1.02)\n\nNODB specified, LumoMTX.db was not updated\n");
    EXPECT_EQ(t.dirs.read("MTXHave.txt"), " You have 1 of 98 known Memotech MTX Images (1.02)\n\n" + names({5}));
    EXPECT_EQ(t.database(), "old bytes");
}

TEST(Lists, UnopenableDuplicateListsDropTheirLinesOnly) {
    ListRun t;
    // Directories in the way of both duplicate lists (and no C:\ to fall back on).
    fs::create_directory(t.dirs.start_dir / "MTXDupesG.txt");
    // A directory of the same name makes opening the file for writing fail. The console still gets
    // the duplicate lines and the total, with no message about the two files.
    fs::create_directory(t.dirs.start_dir / "MTXDupesL.txt");
    t.hold(7, 2, 2);
    EXPECT_EQ(printed([&] { write_have_list(lists_of(*t.run), t.run->messages); }),
              "You have 1 of 98 known Memotech MTX Images (1.02)\n\n"
              "Multiple copies of the following were found (this session):\n" +
                  catalogue_name(7) + " [2 copies]\n1 duplicates in total were found (previous + this session)\n");
    EXPECT_EQ(t.dirs.read("MTXHave.txt"), " You have 1 of 98 known Memotech MTX Images (1.02)\n\n" + names({7}));
    EXPECT_EQ(t.database(), DB_HEADER + big_endian(0x1d283d9d));
}

TEST(Lists, UnopenableHaveListOrDatabase) {
    ListRun t;
    write_file(t.dirs.program_dir / "LumoMTX.db", "old bytes");
    // Found twice, so that the duplicate lists would also have something to write in both halves
    // of the test.
    t.hold(4, 2, 2);

    // No Have list: nothing of that step happens and the database stays;
    // the run says so.
    fs::create_directory(t.dirs.start_dir / "MTXHave.txt");
    EXPECT_EQ(printed([&] { write_have_list(lists_of(*t.run), t.run->messages); }), "Unable to write MTXHave.txt\n");
    EXPECT_EQ(t.database(), "old bytes");
    // The slash marks the blocking directory. Nothing stands beside it, so the duplicate lists
    // were not started either.
    EXPECT_EQ(t.dirs.tree(), std::vector<std::string>{"MTXHave.txt/"});

    // No database: the lists are written all the same, without its CRCs.
    fs::remove(t.dirs.start_dir / "MTXHave.txt");
    // The old file has to go first, since a directory cannot be created over it.
    fs::remove(t.dirs.program_dir / "LumoMTX.db");
    fs::create_directory(t.dirs.program_dir / "LumoMTX.db");
    const std::string twice = catalogue_name(4) + " [2 copies]\n";
    // The database message comes before the count line, and the rest of the output is the same as
    // in a normal run.
    EXPECT_EQ(printed([&] { write_have_list(lists_of(*t.run), t.run->messages); }),
              "Unable to write LumoMTX.db, it was not updated\n"
              "You have 1 of 98 known Memotech MTX Images (1.02)\n\n"
              "Multiple copies of the following were found (this session):\n" +
                  twice + "1 duplicates in total were found (previous + this session)\n");
    EXPECT_EQ(t.dirs.read("MTXHave.txt"), " You have 1 of 98 known Memotech MTX Images (1.02)\n\n" + names({4}));
    EXPECT_EQ(t.dirs.read("MTXDupesG.txt"), twice);
    EXPECT_EQ(t.dirs.read("MTXDupesL.txt"), twice);
    EXPECT_TRUE(fs::is_directory(t.dirs.program_dir / "LumoMTX.db"));
}
