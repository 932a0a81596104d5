// The reports as a user sees them: audits, the MESS list and the Have, Miss
// and duplicate lists with the database, from runs of the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "platform/platform.h"
#include "support/lumo_test.h"

namespace {

const char STATS[] = "\nStats: 98 entries, 3 redumps, 0 hacks/trainers, 0 bad/overdumps\n";

// The directory must already exist, since canonical throws otherwise. The message ends in one
// newline, which the line count in the MESS test relies on.
std::string no_configuration(const Scenario& s) {
    return "Cannot open " + reported_path(fs::canonical(s.program_dir)) +
           "\\LumoInfo.cfg, Using Default Settings\n";
}

// Every group between open and close of every catalogue name, one per line:
// the built-in names hold no nested or unbalanced groups.
std::string bracket_groups(const char* group_pattern) {
    std::regex group(group_pattern);
    std::string out;
    for (int i = 0; i < 98; i++) {
        std::string name = catalogue_name(i);
        // The iterator keeps pointing into name, so name has to be a variable that outlives the
        // loop. Groups come out left to right: "Brunword (Word Processor) (19xx)" gives "(Word
        // Processor)" and then "(19xx)".
        for (std::sregex_iterator it(name.begin(), name.end(), group), end; it != end; ++it) out += it->str() + "\n";
    }
    return out;
}

// Keeps the order given, so callers list the indexes in the order the report prints them.
std::string names(std::initializer_list<int> entries) {
    std::string out;
    for (int e : entries) out += catalogue_name(e) + "\n";
    return out;
}

// The casts keep the low byte of each shift and are required, as braces refuse a narrowing
// conversion. 0x1b6c9598 becomes the bytes 1b 6c 95 98.
std::string big_endian(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A text shorter than n comes back whole; otherwise size() - n would wrap round and substr would
// throw. A failed comparison then shows what was printed.
std::string ending(const std::string& text, size_t n) { return text.size() < n ? text : text.substr(text.size() - n); }

}  // namespace

TEST(AuditScenario, EveryReportWithoutConfiguration) {
    Scenario s;
    LumoResult r = s.run({"audit1", "audit2", "audit3", "audit4", "audit5"});
    EXPECT_EQ(r.status, 0);
    // The missing configuration is reported twice, once at the start and once inside audit2. With
    // no rules to match, audit5 has an empty table and counts all 98 entries as unmatched.
    EXPECT_EQ(r.out, no_configuration(s) + "Unable to open LumoMTX.db\n" + STATS +
                         "Joliet CD filename length errors:\nNo errors found\n"
                         "Unmatched listings in LumoInfo.cfg\n" +
                         no_configuration(s) + "LumoInfo.cfg not found or no entries for [MTX]\n" +
                         bracket_groups(R"(\([^()]*\))") + bracket_groups(R"(\[[^\[\]]*\])") +
                         "\n Matches  Pattern\n\n"
                         "\n98 Unmatched Entries (use audit2 to list)\n");
    // The expected groups above are computed by bracket_groups, so this literal makes sure that
    // the helper did not simply find nothing.
    EXPECT_NE(r.out.find("\n(Word Processor)\n(19xx)\n"), std::string::npos);
    EXPECT_EQ(s.tree(), std::vector<std::string>{});

    // Plain "audit" is the first report alone.
    r = s.run({"audit"});
    EXPECT_EQ(r.out, no_configuration(s) + "Unable to open LumoMTX.db\n" + STATS +
                         "Joliet CD filename length errors:\nNo errors found\n");
}

TEST(AuditScenario, UnclassedEntriesAndMatchesPerRule) {
    Scenario s;
    // The rules go in the program directory, where the run looks for them, so the "Cannot open"
    // line is absent from the output below.
    write_file(s.program_dir / "LumoInfo.cfg",
               "[MTX]\n"
               "*0123456789:Numbers;bin;N\n"
               "Continental:Continental\n"
               "Qogo:Qogo\n"
               "Syntaxsoft:Syntaxsoft\n"
               "Megastar:Other\n"
               "Memotech:Other\n"
               "(PD):PD\n"
               ":Dead\n"
               "Fathoms:Deep\n");
    LumoResult r = s.run({"audit2", "audit5"});
    // The counts add up: 2 + 51 + 0 + 17 + 10 + 4 + 5 + 0 = 89 matched and 9 unmatched make 98, so
    // an entry counts for one rule only. The pattern is printed up to its colon, the rule with an
    // empty pattern is left out, and the two rules for "Other" are counted apart.
    EXPECT_EQ(r.out, std::string("Unable to open LumoMTX.db\n") + STATS + "Unmatched listings in LumoInfo.cfg\n" +
                         names({5, 6, 7, 24, 30, 33, 34, 73, 74}) +
                         "\n"
                         "\n Matches  Pattern\n\n"
                         "    2     *0123456789\n"
                         "   51     Continental\n"
                         "    0     Qogo\n"
                         "   17     Syntaxsoft\n"
                         "   10     Megastar\n"
                         "    4     Memotech\n"
                         "    5     (PD)\n"
                         "    0     Fathoms\n"
                         "\n9 Unmatched Entries (use audit2 to list)\n");
}

TEST(AuditScenario, QuietShowsNothingAndTheLogKeepsTheReports) {
    Scenario s;
    // Both switches are given together because quiet must silence the console without emptying the
    // message log.
    LumoResult r = s.run({"audit1", "audit3", "audit4", "quiet", "logmsgs"});
    EXPECT_EQ(r.out, "");
    // The group listings are what quiet drops; only unmatched names would stay.
    EXPECT_EQ(s.read("MTXMsgs.txt"), no_configuration(s) + "Unable to open LumoMTX.db\n" + STATS +
                                         "Joliet CD filename length errors:\nNo errors found\n");
}

// Holds five newlines, counting the blank line before [mtx]; the total at the end of the next test
// depends on that.
static const char MESS_HEADER[] =
    "# This MESS CRC file was generated from Quandel's Lumo databases (1.02)\n"
    "# Please keep this notice intact if editing this file\n"
    "# crc= Game Name | Year | Manufacturer | Emulation Status\n"
    "\n[mtx]\n";

TEST(MessScenario, BothVariantsAndTheMessageLog) {
    Scenario s;
    LumoResult r = s.run({"messlists", "logmsgs"});
    std::string preamble = no_configuration(s) + MESS_HEADER;
    // Stops the test on a mismatch, since cutting the entry lines out below only makes sense after
    // this exact preamble.
    ASSERT_EQ(r.out.substr(0, preamble.size()), preamble);
    std::string lines = r.out.substr(preamble.size());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 98);
    // Samples of the name splitting: an unknown digit in the year, groups that stay such as [!]
    // and (PD), and two Johnny Rebel entries that differ by [a1] and by CRC.
    for (const char* line : {
             "505195d0= 3D Tachyon Fighter (Continental Software) [a1] | 1984 | | \n",
             "9d7538c3= Assembler ROM (Memotech) [!] | 1984 | | \n",
             "3d2ce24c= Brunword (Word Processor) | 19xx | | \n",
             "9485dd64= Johnny Rebel [a1] | 198x | | \n",
             "c2c4955a= Johnny Rebel | 198x | | \n",
             "8c34f96b= Man from G.R.A.N.N.Y, The (GRANNY1) (Syntaxsoft) | 1985 | | \n",
             "d0394b06= Renumber (PD) | 1984 | | \n",
             "c21fd140= Wall, The (Syntaxsoft) | 1985 | | \n",
         })
        EXPECT_NE(lines.find(line), std::string::npos) << line;
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
              "505195d0= 3D Tachyon Fighter (Continental Software) [a1] | 1984 | | \n");
    const std::string last = "1b6c9598= Zarcos (Megastar Games) | 1984 | | \n";
    EXPECT_EQ(ending(lines, last.size()), last);
    // The log is compared with the whole console output, so the list itself is logged as well as
    // the messages.
    EXPECT_EQ(s.read("MTXMsgs.txt"), r.out);
    EXPECT_EQ(s.tree(), std::vector<std::string>{"MTXMsgs.txt"});

    r = s.run({"messcrcname", "quiet"});
    EXPECT_EQ(r.out, "");
    r = s.run({"messcrcname"});
    // These searches run over the whole output, so the leading newline ties each one to the start
    // of a line. The year stays in the name and its column is empty.
    for (const char* line : {
             "\n505195d0= 3D Tachyon Fighter (1984) (Continental Software) [a1] |  | | \n",
             "\n3d2ce24c= Brunword (Word Processor) (19xx) |  | | \n",
             "\n9485dd64= Johnny Rebel (198x) [a1] |  | | \n",
             "\n8c34f96b= Man from G.R.A.N.N.Y, The (GRANNY1) (1985) (Syntaxsoft) |  | | \n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // One line for the missing configuration, five for the header and one for each of the 98
    // entries.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 5 + 98);
}

TEST(ListScenario, ListsAndDatabaseAcrossRuns) {
    // One scenario serves all three runs, because each depends on the files and the database left
    // by the one before.
    Scenario s;
    const std::string db_path = (s.program_dir / "LumoMTX.db").string();
    std::string all;
    for (int i = 0; i < 98; i++) all += catalogue_name(i) + "\n";

    // Nothing found and nothing known: the Miss list alone.
    LumoResult r = s.run({"list"});
    const std::string none = "You are missing 98 of 98 known Memotech MTX Images (1.02)\n\n";
    EXPECT_EQ(ending(r.out, none.size()), none);
    // The file repeats the console summary with a blank in front, then names the entries in
    // catalogue order.
    EXPECT_EQ(s.read("MTXMiss.txt"), " You are missing 98 of 98 known Memotech MTX Images (1.02)\n\n" + all);
    EXPECT_EQ(s.tree(), std::vector<std::string>{"MTXMiss.txt"});
    // A run that finds nothing known leaves no database behind, so the next run also starts
    // without one.
    EXPECT_FALSE(fs::exists(db_path));

    s.write("agro.mtx", image_with_crc(catalogue_crc(3)));
    // Both os images carry the CRC of entry 59, which makes one duplicate while still counting as
    // a single entry in the Have list.
    s.write("os.mtx", image_with_crc(catalogue_crc(59), 4096, 0));
    s.write("os2.mtx", image_with_crc(catalogue_crc(59), 4096, 1));
    s.write("zarcos.mtb", image_with_crc(catalogue_crc(97)));
    std::string missing;
    for (int i = 0; i < 98; i++)
        if (i != 3 && i != 59 && i != 97) missing += catalogue_name(i) + "\n";
    const std::string miss_summary = "You are missing 95 of 98 known Memotech MTX Images (1.02)\n\n";
    const std::string have_summary = "You have 3 of 98 known Memotech MTX Images (1.02)\n\n";
    const std::string os_twice = catalogue_name(59) + " [2 copies]\n";
    // The length 8 is given because the literal contains zero bytes, which would otherwise end the
    // string early. Each found entry adds one four-byte CRC however many copies there were, so the
    // file is 8 + 3 * 4 = 20 bytes.
    const std::string db = std::string("LUMO\0\0\0\x19", 8) + big_endian(0x9d64a3e2) + big_endian(0x9ca858cc) +
                           big_endian(0x1b6c9598);

    r = s.run({"list"});
    std::string tail = miss_summary + have_summary + "Multiple copies of the following were found (this session):\n" +
                       os_twice + "1 duplicates in total were found (previous + this session)\n";
    EXPECT_EQ(ending(r.out, tail.size()), tail);
    EXPECT_EQ(s.read("MTXMiss.txt"), " " + miss_summary + missing);
    EXPECT_EQ(s.read("MTXHave.txt"), " " + have_summary + names({3, 59, 97}));
    EXPECT_EQ(s.read("MTXDupesG.txt"), os_twice);
    EXPECT_EQ(s.read("MTXDupesL.txt"), os_twice);
    EXPECT_EQ(read_file(db_path), db);

    // The database carries the three into the next run, so finding them
    // again makes every one a duplicate overall.
    r = s.run({"list"});
    EXPECT_NE(r.out.find("Found LumoMTX.db, Ignoring MTXHave\n"), std::string::npos);
    tail = miss_summary + have_summary + "Multiple copies of the following were found (this session):\n" + os_twice +
           "3 duplicates in total were found (previous + this session)\n";
    EXPECT_EQ(ending(r.out, tail.size()), tail);
    EXPECT_EQ(s.read("MTXMiss.txt"), " " + miss_summary + missing);
    EXPECT_EQ(s.read("MTXHave.txt"), " " + have_summary + names({3, 59, 97}));
    // Copies are the one remembered in the database plus those found now: 1 + 1 for entries 3 and
    // 97, and 1 + 2 for entry 59. It is not 2 + 2, as the database keeps no copy counts.
    EXPECT_EQ(s.read("MTXDupesG.txt"), catalogue_name(3) + " [2 copies]\n" + catalogue_name(59) + " [3 copies]\n" +
                                           catalogue_name(97) + " [2 copies]\n");
    // This list grows by one session's duplicates per run, while MTXDupesG.txt above is replaced
    // with the overall state.
    EXPECT_EQ(s.read("MTXDupesL.txt"), os_twice + os_twice);
    // Finding known entries again must not add their CRCs a second time.
    EXPECT_EQ(read_file(db_path), db);
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"MTXDupesG.txt", "MTXDupesL.txt", "MTXHave.txt", "MTXMiss.txt",
                                                   "agro.mtx", "os.mtx", "os2.mtx", "zarcos.mtb"}));
}

// A list the file-size limit keeps from replacing its previous version is
// named once everything of the run is on the console (this run's
// duplicates included), just before the count; the lists and the database
// that fit are written as ever.
TEST(ListScenario, ListThatCannotBeReplacedIsNamedBeforeTheCount) {
    Scenario s;
    s.write("MTXHave.txt", "old have\n");
    s.write("agro.mtx", image_with_crc(catalogue_crc(3), 4096, 0));
    s.write("agro2.mtx", image_with_crc(catalogue_crc(3), 4096, 1));
    // Room for the database and the duplicate lists, not for the Have list.
    s.limits.file_size_bytes = 60;
    // This line is 41 bytes and the database 12, both under the limit of 60. The Have list needs
    // 82: 52 for its summary and 30 for the one name.
    const std::string twice = catalogue_name(3) + " [2 copies]\n";

    LumoResult r = s.run({"list"});
    EXPECT_EQ(r.status, 0);
    // MTXMiss.txt has no previous version here, and its failure is named straight after its
    // summary; the one for MTXHave.txt waits until the duplicates are out.
    EXPECT_EQ(r.out, no_configuration(s) + "Unable to open LumoMTX.db\n" + STATS + "Scanning .\\*.mtb.mtx\n" +
                         "You are missing 97 of 98 known Memotech MTX Images (1.02)\n\n"
                         "Unable to write MTXMiss.txt\n"
                         "You have 1 of 98 known Memotech MTX Images (1.02)\n\n"
                         "Multiple copies of the following were found (this session):\n" +
                         twice +
                         "Unable to write MTXHave.txt\n"
                         "1 duplicates in total were found (previous + this session)\n");
    // A failed replacement must leave the old list whole, neither cut short nor emptied.
    EXPECT_EQ(s.read("MTXHave.txt"), "old have\n");
    EXPECT_EQ(s.read("MTXDupesG.txt"), twice);
    EXPECT_EQ(s.read("MTXDupesL.txt"), twice);
    EXPECT_EQ(read_file(s.program_dir / "LumoMTX.db"), std::string("LUMO\0\0\0\x19", 8) + big_endian(0x9d64a3e2));
    // MTXMiss.txt is absent: a list that could not be written leaves no partial file or temporary
    // name behind.
    EXPECT_EQ(s.tree(), (std::vector<std::string>{"MTXDupesG.txt", "MTXDupesL.txt", "MTXHave.txt", "agro.mtx",
                                                   "agro2.mtx"}));
}
