// Joining images split into numbered parts, in runs whose extension list
// takes the first part's name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "scan_support.h"

using namespace scan_support;

namespace {

const std::string PARTS = ".mtx.1.078";

std::string filler(size_t n, char seed) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char(seed + i * 7);
    return bytes;
}

}  // namespace

// game.1 of 4096 bytes and game.2 of 512 + 4096: the copier header of the
// second part is dropped, the joined 8192 bytes are written to game.smd
// and identified.
TEST(MultipartScenario, DigitSchemeDropsCopierHeader) {
    ScanScenario s(PARTS);
    std::string joined = image_with_crc(catalogue_crc(50), 8192);
    s.write("game.1", joined.substr(0, 4096));
    s.write("game.2", filler(512, 'h') + joined.substr(4096));
    LumoResult r = s.run({"scan"});
    EXPECT_EQ(r.out, preamble(PARTS) + "Scanning Multipart file game.2\nlen: 4608\n");
    EXPECT_EQ(s.read("game.smd"), joined);
    EXPECT_EQ(s.listing(), listed(catalogue_crc(50), "game") + "\n");
}

// A file already named like the joined image is never replaced: one that
// holds other bytes may be the user's own and is named, one that holds the
// joined bytes (an earlier run's) is left as it is. The joined image is
// identified either way.
TEST(MultipartScenario, FileUnderTheJoinedNameIsNeverReplaced) {
    const std::string joined = image_with_crc(catalogue_crc(50), 8192);
    const std::string own = filler(8192, 'u');
    struct Case {
        const char* what;
        std::string before;
        std::string message;
    } cases[] = {
        {"other bytes of the joined size", own, "File game.smd already exists, joined image not written\n"},
        {"a shorter file", own.substr(0, 100), "File game.smd already exists, joined image not written\n"},
        {"the joined bytes", joined, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanScenario s(PARTS);
        s.write("game.1", joined.substr(0, 4096));
        s.write("game.2", filler(512, 'h') + joined.substr(4096));
        s.write("game.smd", c.before);
        LumoResult r = s.run({"scan"});
        EXPECT_EQ(r.out, preamble(PARTS) + "Scanning Multipart file game.2\nlen: 4608\n" + c.message);
        EXPECT_EQ(s.read("game.smd"), c.before);
        EXPECT_EQ(s.listing(), listed(catalogue_crc(50), "game") + "\n");
    }
}

// Each part's size settles what is taken of it: a multiple of 1024 whole,
// 512 over a multiple without its first 512 bytes, any other remainder
// cut from the end, 512 bytes or less nothing. The digits run on until a
// part is missing.
TEST(MultipartScenario, PartSizesAndTheEndOfTheParts) {
    ScanScenario s(PARTS);
    std::string first = image_with_crc(0x11111111, 3000);
    std::string p2 = filler(2048, 'a'), p3 = filler(512 + 1024, 'b'), p4 = filler(1024 + 700, 'c'),
                p5 = filler(512, 'd'), p6 = filler(1024, 'e'), p8 = filler(1024, 'f');
    s.write("demo.1", first);
    s.write("demo.2", p2);
    s.write("demo.3", p3);
    s.write("demo.4", p4);
    s.write("demo.5", p5);
    s.write("demo.6", p6);
    s.write("demo.8", p8);   // after the gap at 7: never read
    LumoResult r = s.run({"scan", "quiet"});
    // quiet keeps every message back but the part lengths.
    EXPECT_EQ(r.out, "len: 2048\nlen: 1536\nlen: 1724\nlen: 512\nlen: 1024\n");
    std::string joined = first + p2 + p3.substr(512) + p4.substr(0, 1024) + p6;
    EXPECT_EQ(s.read("demo.smd"), joined);
    EXPECT_EQ(s.listing(), listed(crc32_of(joined), "demo") + "\n");
}

// The letter scheme needs a name that begins with SF; the part letter
// stands before the last dot and is dropped from the joined name.
TEST(MultipartScenario, LetterScheme) {
    ScanScenario s(PARTS);
    std::string first = image_with_crc(0x22222222, 4096), second = filler(5000, 'x');
    s.write("sfGameA.078", first);
    s.write("sfGameB.078", second);
    s.write("GameA.078", first);   // no SF: identified alone
    s.write("GameB.078", second);
    LumoResult r = s.run({"scan"});
    // The further parts end in ".078" too, so each is also met on its own.
    EXPECT_EQ(after_preamble(r.out, PARTS),
              sorted({"Scanning Multipart file sfGameB.078", "len: 5000", "NOT in Memotech MTX Format --> sfGameB.078",
                      "NOT in Memotech MTX Format --> GameB.078"}));
    std::string joined = first + second.substr(0, 4096);
    EXPECT_EQ(s.read("sfGame.smd"), joined);
    EXPECT_EQ(sorted_lines(s.listing()), sorted({listed(crc32_of(joined), "sfGameA"), listed(0x22222222, "GameA")}));
    EXPECT_FALSE(s.exists("Game.smd"));
}

// A first part alone is identified alone; rename runs never join.
TEST(MultipartScenario, NothingToJoin) {
    {
        ScanScenario s(PARTS);
        s.write("solo.1", image_with_crc(0x33333333, 4096));
        LumoResult r = s.run({"scan"});
        EXPECT_EQ(r.out, preamble(PARTS));
        EXPECT_EQ(s.listing(), listed(0x33333333, "solo") + "\n");
        EXPECT_FALSE(s.exists("solo.smd"));
    }
    {
        ScanScenario s(PARTS);
        s.write("game.1", image_with_crc(catalogue_crc(51), 4096));
        s.write("game.2", filler(4096, 'q'));
        s.run({"rename"});
        EXPECT_FALSE(s.exists("game.smd"));
        EXPECT_TRUE(s.exists("MTXRen/" + catalogue_name(51) + ".1"));
    }
}

// Parts that would run past the image buffer are refused: the joining
// stops at the first part that does not fit, and what was joined so far
// is written and identified.
TEST(MultipartScenario, PartThatDoesNotFitIsRefused) {
    ScanScenario s(PARTS);
    std::string first = image_with_crc(0x44444444, 40000);
    std::string joined = first;
    s.write("big.1", first);
    for (char digit = '2'; digit <= '6'; ++digit) {
        std::string part = filler(40960, digit);
        s.write(std::string("big.") + digit, part);
        if (digit <= '4') joined += part;
    }
    LumoResult r = s.run({"scan"});
    EXPECT_EQ(r.out, preamble(PARTS) + "Scanning Multipart file big.2\nlen: 40960\nlen: 40960\nlen: 40960\n"
                                       "len: 40960\nMultipart file big.5 too large, joining stopped\n");
    EXPECT_EQ(s.read("big.smd"), joined);
    EXPECT_EQ(s.listing(), listed(crc32_of(joined), "big") + "\n");
}

// A pipe under the next part's name ends the parts like a missing part:
// it is never opened, which would wait for a writer.
TEST(MultipartScenario, PipeInPlaceOfAPart) {
    ScanScenario s(PARTS);
    s.write("game.1", image_with_crc(0x55555555, 4096));
    ASSERT_EQ(mkfifo((s.start_dir / "game.2").c_str(), 0644), 0);
    LumoResult r = s.run({"scan"}, "\n", {}, 30'000'000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, preamble(PARTS));
    EXPECT_EQ(s.listing(), listed(0x55555555, "game") + "\n");
    EXPECT_FALSE(s.exists("game.smd"));
}
