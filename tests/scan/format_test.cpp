// The format test's seven signatures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scan/scan.h"

namespace {

// size bytes of a filler that matches no rule, with text placed at offset.
std::vector<uint8_t> image(size_t size, size_t offset = 0, const char* text = nullptr) {
    // The text must fit: nothing checks that offset plus its length stays within size. strlen
    // leaves out the terminating zero, so the byte after the text is still filler.
    std::vector<uint8_t> bytes(size, 0x20);
    if (text) std::memcpy(bytes.data() + offset, text, std::strlen(text));
    return bytes;
}

// The rest is the same filler, so a match can only come from the head bytes. The head must not be
// longer than size, as the copy is unchecked.
std::vector<uint8_t> starting(std::initializer_list<uint8_t> head, size_t size = 4096) {
    std::vector<uint8_t> bytes(size, 0x20);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

}  // namespace

TEST(MatchesSystemFormat, Table) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool expected;
    };
    // Rows sit on both sides of a rule's edge. INKEY at 1749 passes in 8192 bytes but fails in
    // 8193, an upper limit; Array exist passes in 8192 but fails in 8191, a lower one; SURFACE
    // SCANNER needs more than 12288.
    const Case cases[] = {
        {"filler alone", image(4096), false},
        {"FF 10", starting({0xFF, 0x10}), true},
        {"FF 80", starting({0xFF, 0x80}), true},
        {"FF 81 4C", starting({0xFF, 0x81, 0x4C}), true},
        {"FF 81 00", starting({0xFF, 0x81, 0x00}), false},
        {"F2 F8", starting({0xF2, 0xF8}), true},
        {"F2 F7", starting({0xF2, 0xF7}), false},
        {"FE 10", starting({0xFE, 0x10}), false},
        {"INKEY in 8192", image(8192, 1749, "INKEY"), true},
        {"INKEY in 8193", image(8193, 1749, "INKEY"), false},
        {"INKEY one byte off", image(8192, 1750, "INKEY"), false},
        {"inkey lower case", image(8192, 1749, "inkey"), false},
        {"BCDGLMRST.IX in 8192", image(8192, 232, "BCDGLMRST.IX"), true},
        {"Array exist in 8192", image(8192, 6566, "Array exist"), true},
        {"Array exist in 8191", image(8191, 6566, "Array exist"), false},
        {"SURFACE SCANNER above 12288", image(12289, 9969, "SURFACE SCANNER"), true},
        {"SURFACE SCANNER at 12288", image(12288, 9969, "SURFACE SCANNER"), false},
        {"Alice at 12288", image(12288, 791, "Alice in Wonderland"), false},
        {"Alice at 47024", image(47024, 791, "Alice in Wonderland"), true},
        {"Little Devils in 5840", image(5840, 244, "Little Devils.!"), true},
        {"Little Devils in 5841", image(5841, 244, "Little Devils.!"), false},
        {"A.KEY in 3000", image(3000, 8, "A.KEY"), true},
        {"A.KEY in 47024", image(47024, 8, "A.KEY"), true},
        {"A.KEY at 9", image(3000, 9, "A.KEY"), false},
    };
    // EXPECT_EQ lets the remaining rows run after a failure, and the label tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(matches_system_format(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
}

// The test never reads past the buffer it is given, however short.
TEST(MatchesSystemFormat, ShortBuffersAreSafe) {
    // An FF start is judged on the byte after it, which a one-byte buffer lacks.
    const uint8_t ff = 0xFF;
    EXPECT_FALSE(matches_system_format(nullptr, 0));
    EXPECT_FALSE(matches_system_format(&ff, 1));
    // Eight zeros put the A at offset 8, so the full word needs 8 + 5 = 13 bytes and these are 12.
    std::vector<uint8_t> key = {0, 0, 0, 0, 0, 0, 0, 0, 'A', '.', 'K', 'E'};
    EXPECT_FALSE(matches_system_format(key.data(), key.size()));
    // The thirteenth byte completes the word, showing that only the length held back the match
    // before.
    key.push_back('Y');
    EXPECT_TRUE(matches_system_format(key.data(), key.size()));
}
