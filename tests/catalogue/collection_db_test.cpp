// Reading the collection database and the previous Have list, on files in
// a scratch program and start directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/platform.h"
#include "state/run_state.h"
#include "support/lumo_test.h"

namespace {

// The reads as the driver makes them, with the switches the test has set.
bool read_database(Run& run) {
    return read_collection_database(run.catalogue, run.collection, run.messages, collection_reading(run.options));
}
// Reads the database first and turns to the Have list when that gives nothing usable. The switches
// are taken from run.options at each call, so a test can change them between two loads.
void load_previous(Run& run) {
    load_previous_collection(run.catalogue, run.collection, run.messages, collection_reading(run.options));
}

// Highest byte first. The braces build the string from four separate characters, so zero bytes are
// kept: 25 becomes 00 00 00 19 in hex.
std::string big_endian(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Eight bytes: the magic and the system number 25, whose low byte lands at offset 7. CRCs of four
// bytes each follow from offset 8.
const std::string HEADER = std::string("LUMO") + big_endian(25);

// Each test starts with a parsed catalogue, an empty collection and its own scratch directories.
// The program directory needs its closing backslash because file names are appended to it
// directly; the start directory is given without one.
struct DatabaseFixture : testing::Test {
    Scenario s;
    std::unique_ptr<::Run> run = std::make_unique<::Run>();

    DatabaseFixture() {
        parse_catalogue(run->catalogue);
        run->messages.dirs.program_directory = to_windows_path(s.program_dir.string()) + "\\";
        run->messages.dirs.start_directory = to_windows_path(s.start_dir.string());
    }
    void write_database(const std::string& bytes) const { write_file(s.program_dir / "LumoMTX.db", bytes); }
    void write_have_list(const std::string& text) const { s.write("MTXHave.txt", text); }

    // The entries marked as held, in catalogue order.
    std::vector<int> held() const {
        std::vector<int> out;
        for (int i = 0; i < CATALOGUE_SIZE; ++i)
            if (run->collection.have[size_t(i)] != 0) out.push_back(i);
        return out;
    }
    // Returns only the text, so a step hands its own result out through a captured variable. The
    // flush has to come before the capture ends, or text still buffered would be missing from the
    // comparison.
    template <typename Step>
    std::string printed(Step step) {
        testing::internal::CaptureStdout();
        step();
        flush_console();
        return testing::internal::GetCapturedStdout();
    }
};

using Entries = std::vector<int>;

}  // namespace

TEST_F(DatabaseFixture, DatabaseContents) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
        Entries marked;
    };
    // Strings with zero bytes are given an explicit length, since a plain literal would end at the
    // first zero. The system number is judged by its low byte alone: hex 19 is 25 and accepted,
    // hex 18 is 24 and refused. In the trailing piece case, 17 bytes hold the header, two CRCs and
    // one byte left over, which does not make the file invalid.
    const Case cases[] = {
        {"any order", HEADER + big_endian(catalogue_crc(5)) + big_endian(catalogue_crc(2)) +
                          big_endian(catalogue_crc(90)), true, {2, 5, 90}},
        {"only byte 7 of the system number counts",
         std::string("LUMO\x12\x34\x56\x19", 8) + big_endian(catalogue_crc(0)), true, {0}},
        {"header alone", HEADER, true, {}},
        {"trailing piece ignored", HEADER + big_endian(catalogue_crc(1)) + big_endian(catalogue_crc(97)) + "\x9d",
         true, {1, 97}},
        {"unknown CRC and a repeat", HEADER + big_endian(0x12345678) + big_endian(catalogue_crc(3)) +
                                         big_endian(catalogue_crc(3)), true, {3}},
        {"other system", std::string("LUMO\0\0\0\x18", 8) + big_endian(catalogue_crc(4)), false, {}},
        {"wrong magic", std::string("lumo\0\0\0\x19", 8) + big_endian(catalogue_crc(4)), false, {}},
        {"short header", std::string("LUMO\0\0\0", 7), false, {}},
        {"empty file", "", false, {}},
    };
    for (const Case& c : cases) {
        write_database(c.bytes);
        // Marks are not cleared by a read, so those of the case before would show up in held().
        run->collection = CollectionState{};
        bool valid = true;
        EXPECT_EQ(printed([&] { valid = read_database(*run); }), "") << c.what;
        EXPECT_EQ(valid, c.valid) << c.what;
        EXPECT_EQ(held(), c.marked) << c.what;
        // Marking sets 1, never adds, so a repeated CRC still gives 1.
        EXPECT_LE(*std::max_element(run->collection.have.begin(), run->collection.have.end()), 1) << c.what;
    }
}

TEST_F(DatabaseFixture, MissingDatabaseAndNodb) {
    // Starts as true so that the false below can only come from the call.
    bool valid = true;
    EXPECT_EQ(printed([&] { valid = read_database(*run); }), "Unable to open LumoMTX.db\n");
    EXPECT_FALSE(valid);
    // With mess_export set the missing file is no longer announced, but the result stays false.
    run->options.mess_export = 1;
    EXPECT_EQ(printed([&] { valid = read_database(*run); }), "");
    EXPECT_FALSE(valid);

    // nodb ignores even a good database, in every mode.
    write_database(HEADER + big_endian(catalogue_crc(7)));
    run->options.nodb = true;
    EXPECT_EQ(printed([&] { valid = read_database(*run); }), "NODB specified, ignoring LumoMTX.db\n");
    EXPECT_FALSE(valid);
    EXPECT_EQ(held(), Entries{});
}

TEST_F(DatabaseFixture, DatabaseWinsOverHaveList) {
    write_database(HEADER + big_endian(catalogue_crc(7)));
    // The list names entry 8 and the database entry 7, so the marks show which of the two was
    // used.
    write_have_list(" summary\n\n" + catalogue_name(8) + "\n");
    EXPECT_EQ(printed([&] { load_previous(*run); }), "Found LumoMTX.db, Ignoring MTXHave\n");
    EXPECT_EQ(held(), Entries{7});

    // Only the notice depends on mess_export; the database still takes precedence.
    run->collection = CollectionState{};
    run->options.mess_export = 1;
    EXPECT_EQ(printed([&] { load_previous(*run); }), "");
    EXPECT_EQ(held(), Entries{7});
}

TEST_F(DatabaseFixture, HaveListSeedsWhenDatabaseIsUnusable) {
    write_have_list(" 2 of 98 Images\n\n" + catalogue_name(3) + "\n" + catalogue_name(10) + "\n");
    // The empty string stands for no database file. That case has to run first, because the second
    // one writes a file that stays. Its system number is hex 12, or 18, so it is refused without a
    // message and the list is used all the same.
    for (const std::string& database : {std::string(), std::string("LUMO\0\0\0\x12", 8) + big_endian(catalogue_crc(0))}) {
        if (!database.empty()) write_database(database);
        run->collection = CollectionState{};
        std::string out = printed([&] { load_previous(*run); });
        EXPECT_EQ(out, database.empty() ? "Unable to open LumoMTX.db\n" : "");
        EXPECT_EQ(held(), (Entries{3, 10}));
    }
    // The database of the other system is still in place here; nodb replaces the silent refusal
    // with its own notice and the list still seeds the marks.
    run->collection = CollectionState{};
    run->options.nodb = true;
    EXPECT_EQ(printed([&] { load_previous(*run); }), "NODB specified, ignoring LumoMTX.db\n");
    EXPECT_EQ(held(), (Entries{3, 10}));
}

TEST_F(DatabaseFixture, HaveListLines) {
    struct Case {
        const char* what;
        std::string text;
        Entries marked;
    };
    const std::string n3 = catalogue_name(3), n10 = catalogue_name(10), n40 = catalogue_name(40);
    // The list is compared in one forward pass. Once entry 10 has matched, a later line for entry
    // 3 finds nothing, but a line that finds nothing does not move the position, so entry 40 is
    // still found after it. A piece of a long line holds 199 characters: after 199 x's the name
    // starts the second piece whole, while after 198 its first letter ends the first piece and the
    // remainder matches no name.
    const Case cases[] = {
        {"names out of catalogue order", n10 + "\n" + n3 + "\n", {10}},
        {"forward scan goes on from the last match", n3 + "\n" + n10 + "\n" + n3 + "\n" + n40 + "\n", {3, 10, 40}},
        {"trailing blank", n3 + " \n" + n10 + "\n", {10}},
        {"leading blank", " " + n3 + "\n", {}},
        {"leading tab", "\t" + n3 + "\n", {}},
        {"leading byte above 127", "\xA0" + n3 + "\n", {}},
        {"letter case counts", "AGROVATOR (1985) (Syntaxsoft)\n", {}},
        {"CR LF line ends", n3 + "\r\n" + n10 + "\r\n", {3, 10}},
        {"last line without a line end", n3 + "\n" + n10, {3, 10}},
        // A line longer than the buffer arrives as several lines; its
        // second piece is a name of its own.
        {"over-long line", std::string(199, 'x') + n3 + "\n", {3}},
        {"over-long line cut inside the name", std::string(198, 'x') + n3 + "\n", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        write_have_list(c.text);
        run->collection = CollectionState{};
        EXPECT_EQ(printed([&] { read_previous_have_list(run->catalogue, run->collection, run->messages); }), "") << c.what;
        EXPECT_EQ(held(), c.marked) << c.what;
    }
    // No Have list at all: nothing marked, nothing said.
    fs::remove(s.start_dir / "MTXHave.txt");
    run->collection = CollectionState{};
    EXPECT_EQ(printed([&] { read_previous_have_list(run->catalogue, run->collection, run->messages); }), "");
    EXPECT_EQ(held(), Entries{});
}

// The length rule: a line of one character and its end is skipped, one of
// two characters is compared as those two.
TEST_F(DatabaseFixture, ShortHaveListLines) {
    run->catalogue.entries[0].name = "c";
    // The line "c" equals the name of entry 0, so the length rule alone keeps that entry unmarked.
    // Skipping it does not disturb the scan, and "ab" then finds entry 1.
    run->catalogue.entries[1].name = "ab";
    write_have_list("c\nab\n");
    read_previous_have_list(run->catalogue, run->collection, run->messages);
    EXPECT_EQ(held(), Entries{1});
}

TEST(DatabaseBytes, HeaderAndCrcs) {
    std::vector<uint8_t> bytes = database_header();
    append_database_crc(bytes, 0x9d64a3e2);
    // The CRC goes out highest byte first, directly after the eight header bytes, which is the
    // layout the reading tests above feed in.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'L', 'U', 'M', 'O', 0, 0, 0, 25, 0x9d, 0x64, 0xa3, 0xe2}));
    EXPECT_EQ(database_file_name(), "LumoMTX.db");
}
