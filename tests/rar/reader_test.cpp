// The archive side of the RAR reader on hand-built archives: which blocks
// the scan lists, skips or stops at, which member an extraction picks, and
// what it gives for stored, packed, unsupported and damaged members.
#include <gtest/gtest.h>

#include "platform/test_seams.h"
#include "rar/rar.h"
#include "rar_fixture.h"
#include "support/lumo_test.h"

namespace {

// Feeds the RAR reader archives assembled block by block and checks what it lists and what it
// extracts. Members are built as BuiltMember values, altered field by field, turned into bytes
// with file_block and joined behind archive_start. Two tables carry most of the checks: one pairs
// an archive with the names the scan should reach, the other pairs an archive and a wanted name
// with a result and bytes. Both loops also hand their archive to expect_pass_matches_extract, so a
// new row tests the pass as well. The last test repeats listing and extraction with read errors
// placed at successive offsets.
BuiltMember with_version(BuiltMember m, uint8_t unp_ver) {
    m.unp_ver = unp_ver;
    return m;
}

// The letters repeat every 26, so names of different lengths share their beginning. That is why
// the 60,000-byte name can be compared with the first 259 bytes of the 300-byte one.
std::string long_name(int length = 300) {
    std::string name;
    for (int i = 0; i < length; ++i) name += char('A' + i % 26);
    return name;
}

// A packed member whose stream is a table set and the given literals.
BuiltMember packed_member(const std::string& name, const std::string& text, bool solid_flag = false) {
    StreamWriter w;
    // A solid member goes on with the tables its predecessor sent. Sending them again would put
    // table bits where the decoder expects symbols.
    if (!solid_flag) w.lz_tables();
    w.literals(text);
    // file_crc stays 0 here, and extraction is still expected to return OK, so that result makes
    // no statement about the checksum.
    BuiltMember m;
    m.name = name;
    m.data = w.finish();
    m.unp_size = uint32_t(text.size());
    m.method = PACKED;
    m.flags = uint16_t(F_HAS_DATA | (solid_flag ? F_SOLID : 0));
    return m;
}

struct ListCase {
    const char* what;
    std::string archive;
    std::vector<std::string> names;
    RarResult result = RarResult::OK;
};

TEST(RarReader, ListsWhatTheScanReaches) {
    std::string start = archive_start();
    std::string one = file_block(stored_member("ONE.MTX", "one"));
    std::string two = file_block(stored_member("TWO.MTX", "two"));
    BuiltMember long_named = stored_member(long_name(), "long");
    // The explicit 12 keeps the bytes behind the NUL in the header's name; the listed name ends
    // before it, at GAME.
    BuiltMember nul_named = stored_member(std::string("GAME\0XYZ.MTX", 12), "nul");
    BuiltMember truncated_name = stored_member("ABCDEFGH", "");
    // Exactly seven characters, as long as the usual marker, so the main header stays at offset 7.
    std::string alternative = "Orlanx!" + start.substr(7);
    std::string unknown = "Rar!\x1a\x07\x01" + start.substr(7);
    // The header claims 20 bytes, so seven more follow the usual 13. They are 0x74, the type byte
    // of a member, so a scan that went on after 13 bytes would take them for a member header
    // instead of reaching ONE.MTX.
    std::string main_20 = archive_start(0, 20) + std::string(7, '\x74');
    // In the first row the main header is cut after its type byte and completed by the member's
    // bytes: its size field then reads 0x0074, or 116, well past the 52 bytes there are. Block
    // sizes of 0 and 6 are below the 7 common bytes and end the scan, and so does type 0x77, while
    // 0x75 is stepped over. Cutting a member at 31 bytes leaves its fixed part one short, so it is
    // not listed; 36 bytes hold that part and four letters, which gives ABCD.
    const std::vector<ListCase> cases = {
        {"marker and three bytes", start.substr(0, 10) + one, {}},
        {"marker only", start.substr(0, 7), {}, RarResult::NOT_RAR},
        {"no members", start, {}},
        {"two members", start + one + two, {"ONE.MTX", "TWO.MTX"}},
        {"alternative marker", alternative + one, {"ONE.MTX"}},
        {"unrecognised marker", unknown + one, {}, RarResult::NOT_RAR},
        {"newer format marker", std::string("Rar!\x1a\x07\x01\x00", 8) + one, {}, RarResult::NOT_RAR},
        {"block 0x75 without data", start + raw_block(0x75, 0, 20) + one, {"ONE.MTX"}},
        {"block 0x75 whose data looks like a member", start + raw_block(0x7A, F_HAS_DATA, 11, two) + one,
         {"ONE.MTX"}},
        {"name of 300 bytes", start + file_block(long_named) + one, {long_name().substr(0, 259), "ONE.MTX"}},
        {"name of 60,000 bytes", start + file_block(stored_member(long_name(60000), "long")) + one,
         {long_name().substr(0, 259), "ONE.MTX"}},
        {"name with a NUL", start + file_block(nul_named) + one, {"GAME", "ONE.MTX"}},
        {"sub-block between members", start + one + raw_block(0x77, 0, 7) + two, {"ONE.MTX"}},
        {"head_size 0", start + one + raw_block(0x75, 0, 0) + std::string(30, '\0') + two, {"ONE.MTX"}},
        {"head_size 6", start + one + raw_block(0x75, 0, 6) + std::string(30, '\0') + two, {"ONE.MTX"}},
        {"main head_size 0 leads back into the main header", archive_start(0, 0) + one, {}},
        {"main head_size 5", archive_start(0, 5) + one, {}},
        {"main head_size 20", main_20 + one, {"ONE.MTX"}},
        {"block header cut short", start + one + two.substr(0, 31), {"ONE.MTX"}},
        {"name cut short", start + file_block(truncated_name).substr(0, 36), {"ABCD"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        ByteSource source = source_of(c.archive);
        RarList list = {RarEntry{}};   // replaced in every case
        EXPECT_EQ(rar_list(source, list), c.result);
        // The list began with one entry, so the rows that expect no names also show that old
        // content is dropped, even when the archive is refused.
        ASSERT_EQ(list.size(), c.names.size());
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].name, c.names[i]);
        expect_pass_matches_extract(c.archive);
    }
}

TEST(RarReader, ListingCopiesTheHeaderFields) {
    BuiltMember m = stored_member(long_name(), "data");
    m.flags = F_HAS_DATA | F_ENCRYPTED;
    m.unp_ver = 15;
    // Set apart from the four stored bytes, so that mixing up the packed and unpacked sizes would
    // show below.
    m.unp_size = 1234;
    std::string archive = archive_start() + file_block(m);
    ByteSource source = source_of(archive);
    RarList list;
    ASSERT_EQ(rar_list(source, list), RarResult::OK);
    ASSERT_EQ(list.size(), 1u);
    const RarEntry& e = list[0];
    // The stored length is that of the shortened name, not the 300 in the header. The time and
    // attribute checked below are the constants file_block writes.
    EXPECT_EQ(e.name_size, 259);
    EXPECT_EQ(e.flags, F_HAS_DATA | F_ENCRYPTED);
    EXPECT_EQ(e.pack_size, 4u);
    EXPECT_EQ(e.unp_size, 1234u);
    EXPECT_EQ(e.file_crc, crc32_of("data"));
    EXPECT_EQ(e.file_time, 0x2A210000u);
    EXPECT_EQ(e.unp_ver, 15);
    EXPECT_EQ(e.method, STORED);
    EXPECT_EQ(e.file_attr, 0x20u);
}

TEST(RarReader, NamesMatchIgnoringCaseAndSeparators) {
    // Slash, backslash and underscore all count as the same character; the dot and a trailing
    // space do not.
    EXPECT_TRUE(names_match("DIR/GAME.MTX", "dir\\game.mtx"));
    EXPECT_TRUE(names_match("a_b", "a/b"));
    EXPECT_TRUE(names_match("a\\b", "A_B"));
    EXPECT_FALSE(names_match("a.b", "a_b"));
    EXPECT_FALSE(names_match("GAME.MTX", "GAME.MTX "));
    EXPECT_FALSE(names_match("\xe9.MTX", "\xc9.MTX"));   // only ASCII letters fold
    // Only the first 512 bytes count.
    std::string a(512, 'x'), b(512, 'X');
    EXPECT_TRUE(names_match(a + "1", b + "2"));
    // 511 equal letters put the differing digit at the 512th byte, the last one compared. In the
    // pair above it is the 513th.
    EXPECT_FALSE(names_match(a.substr(1) + "1", b.substr(1) + "2"));
}

struct ExtractCase {
    const char* what;
    std::string archive;
    std::string wanted;
    RarResult result;
    std::string bytes;   // expected output after OK
};

TEST(RarReader, ExtractionPicksAndDecodesTheRightMember) {
    std::string start = archive_start();
    std::string solid = archive_start(F_MAIN_SOLID);
    BuiltMember five = stored_member("FIVE.MTX", "12345");
    // Three bytes are stored but five promised. The member still succeeds with what is there, so
    // produced is the number to trust, not the header's size.
    BuiltMember short_pack = stored_member("SHORT.MTX", "abc");
    short_pack.unp_size = 5;
    BuiltMember past_end = stored_member("PAST.MTX", "abcdef");
    past_end.pack_size = 1000;
    // Four bytes behind a claim of nearly 4 GiB: the output must follow the data, not the claim.
    BuiltMember huge = stored_member("HUGE.MTX", "tiny");
    huge.unp_size = 0xFFFFFFFFu;
    BuiltMember commented = stored_member("NOTE.MTX", "noted");
    // file_block counts these 28 bytes in the header, making it 32 + 8 + 28 = 68 long, while the
    // name's size stays 8. The data has to be found by the header size.
    commented.after_name = "a comment the header carries";
    BuiltMember encrypted = stored_member("LOCK.MTX", "plain");
    encrypted.flags |= F_ENCRYPTED;
    BuiltMember v29 = with_version(stored_member("NEW.MTX", "new"), 29);
    BuiltMember wanted = stored_member("WANT.MTX", "wanted");
    // p1 carries the tables for p2 and p3, so those two decode to their text only when p1 was
    // decoded before them.
    BuiltMember p1 = packed_member("P1.MTX", "first ");
    BuiltMember p2 = packed_member("P2.MTX", "second ", true);
    BuiltMember p3 = packed_member("P3.MTX", "third", true);
    BuiltMember packed_v29 = with_version(packed_member("P1.MTX", "first "), 29);
    // Versions 13 and 20 are accepted; 12, 21 and 29 are refused. In a solid archive a refused
    // member also blocks a later one, even if both are stored, while in a plain archive it is
    // passed over. In the row for P2 without its predecessor, seven literals of 9 bits fill 63
    // bits, padded to 8 bytes. Codes of 15 bits then start at bits 0, 15, 30, 45 and 60, and a
    // sixth would start beyond bit 64, hence five zeros although seven bytes are promised.
    const std::vector<ExtractCase> cases = {
        {"stored member of 5 bytes", start + file_block(five), "five.mtx", RarResult::OK, "12345"},
        {"stored with fewer packed bytes", start + file_block(short_pack), "SHORT.MTX", RarResult::OK, "abc"},
        {"stored running past the end", start + file_block(past_end), "PAST.MTX", RarResult::OK, "abcdef"},
        {"stored claiming 4 GiB", start + file_block(huge), "HUGE.MTX", RarResult::OK, "tiny"},
        {"header with a comment after the name", start + file_block(commented), "NOTE.MTX", RarResult::OK,
         "noted"},
        {"name of 300 bytes", start + file_block(stored_member(long_name(), "long")), long_name().substr(0, 259),
         RarResult::OK, "long"},
        {"name of 60,000 bytes", start + file_block(stored_member(long_name(60000), "long")),
         long_name().substr(0, 259), RarResult::OK, "long"},
        {"encrypted, no password", start + file_block(encrypted), "LOCK.MTX", RarResult::OK, "plain"},
        {"first of names differing in case and separator",
         start + file_block(stored_member("Dir\\Game.mtx", "first")) +
             file_block(stored_member("DIR/GAME.MTX", "second")),
         "dir_GAME.mtx", RarResult::OK, "first"},
        {"name not there", start + file_block(five), "FIVE.MTB", RarResult::NOT_FOUND, ""},
        {"member behind a sub-block", start + file_block(five) + raw_block(0x77, 0, 7) + file_block(wanted),
         "WANT.MTX", RarResult::NOT_FOUND, ""},
        {"member behind a block 0x75", start + raw_block(0x75, F_HAS_DATA, 11, "data") + file_block(wanted),
         "WANT.MTX", RarResult::OK, "wanted"},
        {"version 29 wanted", start + file_block(v29), "NEW.MTX", RarResult::UNSUPPORTED_VERSION, ""},
        {"version 12 wanted", start + file_block(with_version(five, 12)), "FIVE.MTX",
         RarResult::UNSUPPORTED_VERSION, ""},
        {"version 21 wanted", start + file_block(with_version(five, 21)), "FIVE.MTX",
         RarResult::UNSUPPORTED_VERSION, ""},
        {"version 13 wanted", start + file_block(with_version(p1, 13)), "P1.MTX", RarResult::OK, "first "},
        {"version 29 before, not solid", start + file_block(v29) + file_block(wanted), "WANT.MTX", RarResult::OK,
         "wanted"},
        {"version 29 before, solid", solid + file_block(v29) + file_block(wanted), "WANT.MTX",
         RarResult::UNSUPPORTED_VERSION, ""},
        {"packed version 29 before, solid", solid + file_block(packed_v29) + file_block(p2), "P2.MTX",
         RarResult::UNSUPPORTED_VERSION, ""},
        {"third member of a solid chain", solid + file_block(p1) + file_block(p2) + file_block(p3), "P3.MTX",
         RarResult::OK, "third"},
        {"stored member inside a solid chain",
         solid + file_block(p1) + file_block(five) + file_block(packed_member("P2.MTX", "after", true)), "P2.MTX",
         RarResult::OK, "after"},
        // No tables yet: every code is 15 bits of literal 0 until the 8
        // packed bytes are used up.
        {"solid member without its predecessor, not solid archive", start + file_block(p2), "P2.MTX",
         RarResult::OK, std::string(5, '\0')},
        {"stored member wanted in a solid chain", solid + file_block(p1) + file_block(five), "FIVE.MTX",
         RarResult::OK, "12345"},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.what);
        ByteSource source = source_of(c.archive);
        RarExtraction e;
        e.produced = 77;   // replaced in every case
        EXPECT_EQ(rar_extract(source, c.wanted, e), c.result);
        // With 77 set beforehand, a failed extraction that left the count alone would not match
        // its empty output.
        EXPECT_EQ(e.produced, e.output.size());
        if (c.result == RarResult::OK) EXPECT_EQ(text_of(e), c.bytes);
        else EXPECT_TRUE(e.output.empty());
        expect_pass_matches_extract(c.archive);
    }
}

TEST(RarReader, ReadFailuresEndTheScanOrTheMember) {
    std::string archive = archive_start() + file_block(stored_member("ONE.MTX", "one")) +
                          file_block(packed_member("TWO.MTX", "two packed"));
    // The last round puts the fault just past the final byte. Return codes are not checked, since
    // they depend on where the fault falls; what must hold for each offset is that no extra
    // members appear and that no output exceeds its header's size.
    for (size_t fault = 0; fault <= archive.size(); ++fault) {
        SCOPED_TRACE(fault);
        SourceFaults faults;
        faults.read_error_from = fault;
        ByteSource source =
            memory_byte_source(reinterpret_cast<const uint8_t*>(archive.data()), archive.size(), faults);
        RarList list;
        rar_list(source, list);
        EXPECT_LE(list.size(), 2u);
        // Asks for each listed member by its own name, so whatever the scan managed to list before
        // the fault is also extracted through the failing source.
        for (const RarEntry& entry : list) {
            RarExtraction e;
            rar_extract(source, entry.name, e);
            EXPECT_EQ(e.output.size(), e.produced);
            EXPECT_LE(e.produced, entry.unp_size);
        }
    }
}

}  // namespace
