// The 2.0 decoder on hand-made streams: literals, every kind of match and
// its length bonuses, the ring of recent distances, table sets sent against
// zero or the previous set, long output, trailing tables of solid members,
// and streams that are cut short or corrupt.
#include <gtest/gtest.h>

#include <random>

#include "rar/rar.h"
#include "rar_fixture.h"
#include "support/lumo_test.h"

namespace {

std::string random_text(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng() & 0xFF);
    return s;
}

// Decodes a one-member archive and expects exactly `expected`.
void expect_decodes_to(const std::string& stream, const std::string& expected) {
    std::string archive = packed_archive(stream, uint32_t(expected.size()));
    NamedExtraction e = extract_named(archive);
    ASSERT_EQ(e.result, RarResult::OK);
    EXPECT_EQ(e.produced, expected.size());
    EXPECT_TRUE(text_of(e) == expected) << "output differs";
    expect_pass_matches_extract(archive);
}

TEST(RarUnpack, LiteralsOnly) {
    StreamWriter w;
    w.lz_tables();
    w.literals("HELLO, MTX");
    expect_decodes_to(w.finish(), "HELLO, MTX");
}

TEST(RarUnpack, UnpackedSizeZeroDecodesNothing) {
    StreamWriter w;
    w.lz_tables();
    w.literals("ABC");
    NamedExtraction e = extract_named(packed_archive(w.finish(), 0));
    EXPECT_EQ(e.result, RarResult::OK);
    EXPECT_EQ(e.produced, 0u);
    EXPECT_TRUE(e.output.empty());
}

TEST(RarUnpack, MatchesRepeatRecentBytes) {
    StreamWriter w;
    w.lz_tables();
    w.literal('A');
    w.match(10, 1);
    w.literals("xy");
    w.match(7, 2);       // overlapping: xyxyxyx
    w.short_match(3);    // "yx"... from three back
    w.repeat_last();     // length 2, distance 3 again
    std::string expected = "A";
    model_copy(expected, 10, 1);
    expected += "xy";
    model_copy(expected, 7, 2);
    model_copy(expected, 2, 3);
    model_copy(expected, 2, 3);
    EXPECT_EQ(expected.substr(0, 11), std::string(11, 'A'));
    expect_decodes_to(w.finish(), expected);
}

TEST(RarUnpack, MatchesOfManyLengthsAtNearDistances) {
    // Copies overlap their own output below a distance of their length and
    // do not above it; the decoder takes both apart in size classes, so
    // every short length meets every near distance.
    const uint32_t lengths[] = {3, 4, 5, 6, 7, 8, 9, 11, 12, 15, 16, 17, 23, 24, 25, 40, 100, 257};
    for (uint32_t d = 1; d <= 24; ++d) {
        SCOPED_TRACE(d);
        StreamWriter w;
        w.lz_tables();
        std::string expected = random_text(40, d);
        w.literals(expected);
        for (uint32_t length : lengths) {
            w.match(length, d);
            model_copy(expected, length, d);
            w.literal('.');
            expected += '.';
        }
        expect_decodes_to(w.finish(), expected);
    }
}

TEST(RarUnpack, RepeatAtTheStartCopiesNothingAndRecordsDistanceZero) {
    StreamWriter w;
    w.lz_tables();
    w.repeat_last();          // last_length 0: nothing
    w.literals("AB");
    w.rep_match(1, 3, 0);     // the newest distance is the 0 just recorded
    // Distance 0 reads the byte about to be written: zero in a fresh window.
    expect_decodes_to(w.finish(), std::string("AB\0\0\0", 5));
}

TEST(RarUnpack, MatchBeforeTheWindowStartReadsZeros) {
    StreamWriter w;
    w.lz_tables();
    w.literal('Q');
    w.match(5, 1000);
    w.match(5, 0x100000);     // the longest distance: the byte being replaced
    expect_decodes_to(w.finish(), std::string("Q\0\0\0\0\0\0\0\0\0\0", 11));
}

TEST(RarUnpack, RingOfFourRecentDistances) {
    // After short matches at distances 1..5, the newest four are 5, 4, 3, 2.
    const uint32_t expected_distance[4] = {5, 4, 3, 2};
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        StreamWriter w;
        w.lz_tables();
        std::string expected = random_text(40, 7);
        w.literals(expected);
        for (uint32_t d = 1; d <= 5; ++d) {
            w.short_match(d);
            model_copy(expected, 2, d);
        }
        w.rep_match(k, 6, expected_distance[k - 1]);
        model_copy(expected, 6, expected_distance[k - 1]);
        // The rep match itself becomes the newest distance.
        w.rep_match(1, 3, expected_distance[k - 1]);
        model_copy(expected, 3, expected_distance[k - 1]);
        expect_decodes_to(w.finish(), expected);
    }
}

// History long enough for a distance, made of a random block repeated.
void long_history(StreamWriter& w, std::string& expected, size_t at_least) {
    std::string block = random_text(300, 11);
    w.literals(block);
    expected = block;
    while (expected.size() < at_least) {
        w.match(258, 300);
        model_copy(expected, 258, 300);
    }
}

TEST(RarUnpack, LongDistancesLengthenMatches) {
    struct Case {
        uint32_t distance;
        bool rep;
        uint32_t length;   // decoded, bonuses included
    };
    const Case cases[] = {
        {0x1FFF, false, 3}, {0x2000, false, 4}, {0x3FFFF, false, 4}, {0x40000, false, 5},
        {0x100, true, 2},   {0x101, true, 3},   {0x2000, true, 4},   {0x40000, true, 5},
        {0x40000, false, 260}, {0x101, true, 258}, {0x40000, true, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << (c.rep ? " rep" : "") << " length " << c.length);
        StreamWriter w;
        w.lz_tables();
        std::string expected;
        long_history(w, expected, c.distance + 10);
        if (c.rep) {
            w.match(20, c.distance);   // puts the distance in the ring
            model_copy(expected, 20, c.distance);
            w.rep_match(1, c.length, c.distance);
        } else {
            w.match(c.length, c.distance);
        }
        model_copy(expected, c.length, c.distance);
        expect_decodes_to(w.finish(), expected);
    }
}

TEST(RarUnpack, TableSetsAgainstZeroOrThePreviousSet) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        StreamWriter w;
        w.lz_tables();
        w.literals("one");
        w.table_switch();
        w.lz_tables(keep);   // deltas against zero, or all zero against the same lengths
        w.literals("two");
        expect_decodes_to(w.finish(), "onetwo");
    }
    // Against zero, zero deltas leave every table empty: every code then
    // decodes as the first symbol in the table's list (literal 0 here).
    StreamWriter w;
    w.lz_tables();
    w.literals("x");
    w.table_switch();
    w.table_header(false, false);
    w.flat_code_lengths();
    for (int i = 0; i < 374; ++i) w.code_length_symbol(0);
    w.literals("zzzz");
    std::string archive = packed_archive(w.finish(), 3);
    NamedExtraction e = extract_named(archive);
    EXPECT_EQ(text_of(e), std::string("x\0\0", 3));
}

TEST(RarUnpack, RunLengthCodesForCodeLengths) {
    // 298 main lengths of 9 by a 9 and repeats of it, 48 of 6, 28 of 5,
    // then a set that zeroes some symbols by runs.
    StreamWriter w;
    w.table_header(false, false);
    w.flat_code_lengths();
    w.code_length_symbol(9);
    int left = 297;
    while (left > 0) {
        int n = std::min(left, 6);
        if (n < 3) {
            for (int i = 0; i < n; ++i) w.code_length_symbol(9);
        } else {
            w.code_length_symbol(16);
            w.bits(uint32_t(n - 3), 2);
        }
        left -= n;
    }
    for (int i = 0; i < 48; ++i) w.code_length_symbol(6);
    for (int i = 0; i < 28; ++i) w.code_length_symbol(5);
    w.literals("AB");
    expect_decodes_to(w.finish(), "AB");

    // Zero runs: symbols 0..64 get no code (17: 3..10, 18: 11..138), the
    // rest 9 bits; literal 'A' (65) is then the first code.
    StreamWriter z;
    z.table_header(false, false);
    z.flat_code_lengths();
    z.code_length_symbol(18);
    z.bits(60 - 11, 7);
    z.code_length_symbol(17);
    z.bits(5 - 3, 3);
    for (int i = 65; i < 298; ++i) z.code_length_symbol(9);
    for (int i = 0; i < 48; ++i) z.code_length_symbol(6);
    for (int i = 0; i < 28; ++i) z.code_length_symbol(5);
    // 233 symbols of 9 bits: codes 0.. in symbol order from 65 on.
    z.bits(0, 9);    // 'A'
    z.bits(1, 9);    // 'B'
    expect_decodes_to(z.finish(), "AB");
}

TEST(RarUnpack, RepeatOfNoPreviousLengthIsCorrupt) {
    StreamWriter w;
    w.table_header(false, false);
    w.flat_code_lengths();
    w.code_length_symbol(16);
    w.bits(3, 2);
    for (int i = 0; i < 400; ++i) w.code_length_symbol(9);
    w.literals("AAAA");
    std::string archive = packed_archive(w.finish(), 4);
    NamedExtraction e = extract_named(archive);
    EXPECT_EQ(e.result, RarResult::OK);
    EXPECT_EQ(e.produced, 0u);
    expect_pass_matches_extract(archive);
}

TEST(RarUnpack, OutputLongerThanTheWindowArrivesInOrder) {
    StreamWriter w;
    w.lz_tables();
    std::string expected = random_text(1000, 3);
    w.literals(expected);
    std::mt19937 rng(5);
    while (expected.size() < 2'600'000) {
        uint32_t distance = 1 + rng() % uint32_t(std::min<size_t>(expected.size(), 0xFFFFF));
        uint32_t length = 100 + rng() % 150;
        w.match(length, distance);
        model_copy(expected, length, distance);
        std::string bits = random_text(3, unsigned(expected.size()));
        w.literals(bits);
        expected += bits;
    }
    expect_decodes_to(w.finish(), expected);
}

TEST(RarUnpack, MultimediaMode) {
    // One channel: delta 0 then 5 from a fresh state give 0 and 251.
    StreamWriter w;
    w.audio_tables(1);
    w.symbol(0);
    w.symbol(5);
    NamedExtraction e = extract_named(packed_archive(w.finish(), 2));
    ASSERT_EQ(e.produced, 2u);
    EXPECT_EQ(e.output[0], 0);
    EXPECT_EQ(e.output[1], 251);

    // A switch to LZ and back in the same member.
    StreamWriter m;
    m.audio_tables(2);
    m.symbol(5);
    m.symbol(5);
    m.symbol(256);
    m.lz_tables();
    m.literals("LZ");
    m.table_switch();
    m.audio_tables(2, true);
    m.symbol(0);
    NamedExtraction mixed = extract_named(packed_archive(m.finish(), 5));
    ASSERT_EQ(mixed.produced, 5u);
    EXPECT_EQ(mixed.output[0], 251);
    EXPECT_EQ(mixed.output[1], 251);
    EXPECT_EQ(mixed.output[2], 'L');
    EXPECT_EQ(mixed.output[3], 'Z');
}

// Two members of a solid archive; the second has no table set of its own.
std::string solid_pair(const std::string& first, uint32_t first_size, const std::string& second,
                       uint32_t second_size) {
    BuiltMember a;
    a.name = "A.MTX";
    a.data = first;
    a.unp_size = first_size;
    a.method = PACKED;
    BuiltMember b = a;
    b.name = "B.MTX";
    b.data = second;
    b.unp_size = second_size;
    b.flags = F_HAS_DATA | F_SOLID;
    return archive_start(F_MAIN_SOLID) + file_block(a) + file_block(b);
}

TEST(RarUnpack, SolidMembersCarryWindowDistancesAndTables) {
    StreamWriter a;
    a.lz_tables();
    a.literals("solid state ");
    a.match(6, 6);
    StreamWriter b;
    b.repeat_last();        // last match of the member before
    b.match(5, 24);         // reaches into the member before
    std::string archive = solid_pair(a.finish(), 18, b.finish(), 11);
    std::string all = "solid state ";
    model_copy(all, 6, 6);
    model_copy(all, 6, 6);
    model_copy(all, 5, 24);
    EXPECT_EQ(text_of(extract_named(archive, "A.MTX")), all.substr(0, 18));
    EXPECT_EQ(text_of(extract_named(archive, "B.MTX")), all.substr(18));
    expect_pass_matches_extract(archive);
}

TEST(RarUnpack, TrailingTablesBelongToTheNextSolidMember) {
    StreamWriter a;
    a.lz_tables();
    a.literals("abc");
    a.table_switch();
    a.audio_tables(1);
    StreamWriter b;
    b.symbol(5);   // audio: 251 from a fresh predictor
    std::string archive = solid_pair(a.finish(), 3, b.finish(), 1);
    NamedExtraction second = extract_named(archive, "B.MTX");
    ASSERT_EQ(second.produced, 1u);
    EXPECT_EQ(second.output[0], 251);
    EXPECT_EQ(text_of(extract_named(archive, "A.MTX")), "abc");
    expect_pass_matches_extract(archive);

    // Without the switch the second member goes on with the LZ tables.
    StreamWriter a2;
    a2.lz_tables();
    a2.literals("abc");
    StreamWriter b2;
    b2.literal('d');
    EXPECT_EQ(text_of(extract_named(solid_pair(a2.finish(), 3, b2.finish(), 1), "B.MTX")), "d");
}

TEST(RarUnpack, ShortOrOverlongStreamsEndTheMember) {
    StreamWriter w;
    w.lz_tables();
    w.literals("12345");
    std::string stream = w.finish();
    // The stream runs out before the size: what was decoded, no more.
    NamedExtraction shorter = extract_named(packed_archive(stream, 5000));
    EXPECT_EQ(shorter.result, RarResult::OK);
    EXPECT_LT(shorter.produced, 5000u);
    EXPECT_EQ(shorter.output.size(), shorter.produced);
    EXPECT_EQ(text_of(shorter).substr(0, 5), "12345");
    // A last match running past the size: nothing of the last flush.
    StreamWriter over;
    over.lz_tables();
    over.literals("12");
    over.match(200, 1);
    NamedExtraction longer = extract_named(packed_archive(over.finish(), 100));
    EXPECT_EQ(longer.result, RarResult::OK);
    EXPECT_EQ(longer.produced, 0u);
    // An empty stream and a size of 2^31 or more.
    EXPECT_EQ(extract_named(packed_archive("", 100)).produced, 0u);
    NamedExtraction huge = extract_named(packed_archive(stream, 0xFFFFFFFFu));
    EXPECT_EQ(huge.result, RarResult::OK);
    EXPECT_EQ(huge.produced, 0u);
    NamedExtraction big = extract_named(packed_archive(stream, 0x7FFFFFFFu));
    EXPECT_EQ(big.result, RarResult::OK);
    EXPECT_LT(big.produced, 1000u);
}

}  // namespace
