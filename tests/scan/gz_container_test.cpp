// GZ containers as a user meets them: gzip's own output in every mode, the
// magic and trailer rules, and gzip files that are short, cut, joined or
// not what their name says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "scan/container_support.h"
#include "support/archives.h"

using namespace container_support;

namespace {

const std::string AGRO_GZ = AGRO + ".gz";

std::string agro_image() { return image_with_crc(catalogue_crc(AGROVATOR), 7000, 3); }

}  // namespace

// gzip's ordinary and best output, in every mode: the image inside is
// found by its computed CRC (or the trailer's, in a list run) and the file
// is renamed whole under the image's name with ".gz".
TEST(GzContainer, GzipOutputInEveryMode) {
    for (const char* level : {"-6", "-9"}) {
        SCOPED_TRACE(level);
        Scenario maker;
        fs::path work = maker.root / "work";
        fs::create_directories(work);
        write_file(work / "agro.mtx", agro_image());
        run_tool(work, std::string("gzip ") + level + " agro.mtx");
        expect_one_image_in_every_mode("agro.mtx.gz", read_file(work / "agro.mtx.gz"), AGRO_GZ, "agro.mtx");
    }
}

// Only a list run trusts the trailer: a gzip file whose trailer names a
// known image but whose data is another image is counted by the trailer
// there, and by what it holds everywhere else.
TEST(GzContainer, TrailerCrcIsTrustedInListRunsOnly) {
    std::string packed = gzip_bytes(image_with_crc(0x12345678, 7000));
    packed.replace(packed.size() - 8, 4, le32(catalogue_crc(AGROVATOR)));
    {
        Scenario s;
        s.write("x.gz", packed);
        EXPECT_RUN_OUTPUT(s.run({"list"}), preamble(s) + summaries(1));
    }
    {
        // zlib checks the trailer against the data while it reads.
        Scenario s;
        s.write("x.gz", packed);
        EXPECT_RUN_OUTPUT(s.run({"rename"}), preamble(s) + "Error reading x.gz ... skipping\n" + summaries(0));
        EXPECT_EQ(s.read("x.gz"), packed);
    }
}

// A trailer CRC the catalogue does not know sends a list run to the data:
// here the data is a known image but the trailer was altered, so the
// decompression that must happen fails on zlib's own check.
TEST(GzContainer, UnknownTrailerCrcIsDecompressedInListRuns) {
    std::string packed = gzip_bytes(agro_image());
    packed.replace(packed.size() - 8, 4, le32(0x12345678));
    Scenario s;
    s.write("x.gz", packed);
    EXPECT_RUN_OUTPUT(s.run({"list"}), preamble(s) + "Error reading x.gz ... skipping\n" + summaries(0));
    EXPECT_EQ(s.read("x.gz"), packed);
}

// The magic, the size limit and files too short for a trailer; each gets
// its message, and none is moved.
TEST(GzContainer, HeaderRules) {
    const std::string image = agro_image();
    std::string big = gzip_bytes(image);
    big.replace(big.size() - 4, 4, le32(46001));
    std::string at_limit = gzip_bytes(std::string(46000, 'x'));
    struct Case {
        const char* what;
        std::string bytes;
        std::string after_preamble;   // in a scan run
    };
    std::vector<Case> cases = {
        {"not gzip", std::string("\x1f\x00", 2) + gzip_bytes(image).substr(2), "x.gz is not a GZ file\n"},
        {"over the size limit", big, ""},
        {"at the size limit", at_limit, "NOT in Memotech MTX Format --> x.gz\n"},
        {"empty data", gzip_bytes(""), "Error reading x.gz ... skipping\n"},
    };
    // Files of 0 to 17 bytes: without room for a trailer they are no gzip
    // file; with it, a header of zeros is no gzip stream zlib can read.
    for (size_t n = 0; n <= 17; ++n) {
        std::string bytes = n >= 2 ? std::string("\x1f\x8b", 2) + std::string(n - 2, '\0') : std::string(n, '\x1f');
        cases.push_back({"short file", bytes, n < 10 ? "x.gz is not a GZ file\n" : "Error reading x.gz ... skipping\n"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes.size()) + " bytes");
        Scenario s;
        s.write("x.gz", c.bytes);
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s) + c.after_preamble);
        EXPECT_EQ(s.read("x.gz"), c.bytes);
        EXPECT_FALSE(s.exists("MTXScan.txt"));
    }
}

// A cut stream delivers less than the trailer promises, or nothing; the
// image is then judged on the trailer's size with the missing bytes as
// zeros, never as the previous image's bytes.
TEST(GzContainer, ShortAndJoinedStreams) {
    const std::string image = agro_image();
    {
        // Two members: gzip reads on into the second, and the trailer is
        // the second member's.
        Scenario s;
        const std::string first = image.substr(0, 4000), second = image.substr(4000);
        s.write("x.gz", gzip_bytes(first) + gzip_bytes(second));
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s));
        EXPECT_EQ(s.read("MTXScan.txt"), scan_line(crc32_of(image.substr(0, second.size())), "x"));
    }
    {
        // Half an image followed by eight bytes that read as a trailer
        // claiming the whole: zlib ends at the member and passes over the
        // rest, so it delivers only the half. The other file, a whole
        // image, is met first, so its bytes are in the buffer.
        Scenario s;
        s.write("a.gz", "");
        s.write("b.gz", "");
        std::vector<std::string> order = walk_order(s);
        const std::string half = image.substr(0, 3500);
        s.write(order[0], gzip_bytes(image));
        s.write(order[1], gzip_bytes(half) + le32(0) + le32(uint32_t(image.size())));
        LumoResult r = s.run({"scan"});
        EXPECT_RUN_OUTPUT(r, preamble(s));
        std::string stem1 = order[1].substr(0, 1);
        EXPECT_EQ(s.read("MTXScan.txt"),
                  scan_line(catalogue_crc(AGROVATOR), order[0].substr(0, 1)) +
                      scan_line(crc32_of(half + std::string(image.size() - half.size(), '\0')), stem1));
    }
}

// A pipe named like a gzip file is never opened (that would wait for a
// writer for ever), and neither is a folder.
TEST(GzContainer, PipesAndFoldersNamedLikeGzipFiles) {
    Scenario s;
    ASSERT_EQ(mkfifo((s.start_dir / "p.gz").c_str(), 0644), 0);
    fs::create_directories(s.start_dir / "d.gz");
    LumoResult r = s.run({"scan"});
    EXPECT_RUN_OUTPUT(r, preamble(s));
}
