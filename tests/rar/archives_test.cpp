// The real archives in the shared folder: listing, extraction to the known
// CRC-32s, and the pass giving what single extractions give.
#include <gtest/gtest.h>

#include "rar/rar.h"
#include "rar_fixture.h"
#include "support/lumo_test.h"

namespace {

// Runs the RAR reader over the sample archives in the shared folder and compares it with a table
// of names, sizes and CRC-32s written down here. The table drives two tests: one lists each
// archive and extracts its members by name, the other reads the same members by index through one
// pass, in rising and then falling order. The remaining tests cover stored text, members flagged
// as encrypted, formats the reader refuses, and agreement between the pass and single extractions.
// The archive's bytes stay in a string beneath the source, so that string has to outlive whatever
// reads through it.
struct Member {
    const char* name;
    uint32_t size;
    uint32_t crc;
};

struct ArchiveCase {
    const char* file;
    std::vector<Member> members;
};

// Members stand in archive order, because the tests pair list[i] with members[i]. An archive added
// here goes through both table-driven tests.
const std::vector<ArchiveCase>& archive_cases() {
    static const std::vector<ArchiveCase> cases = {
        {"rar2-unix-owner.rar", {{"file.txt", 4, 0x7e3265a8}}},
        {"rar202-comment-nopsw.rar", {{"FILE1.TXT", 7, 0x7a197dba}, {"FILE2.TXT", 7, 0x785fc3e3}}},
        {"lz_basic.rar",
         {{"LITERAL.MTX", 5000, 0x10c6728a}, {"TEXT.MTX", 40000, 0xb6034a75}, {"RANDOM.MTX", 40000, 0x522b482b}}},
        {"audio.rar",
         {{"AUD1.MTX", 8000, 0x7b692648},
          {"AUD2.MTX", 8000, 0x0a7a3118},
          {"AUD3.MTX", 8000, 0x11154e84},
          {"AUD4.MTX", 8000, 0x5c2195f3},
          {"WEIGHTS.MTX", 3402, 0x565ac3fb}}},
        {"solid.rar",
         {{"GAMES\\S1.MTX", 12000, 0xcdb9d026},
          {"GAMES\\S2.MTX", 8942, 0x8efe63d8},
          {"S3.MTX", 7064, 0x5f6d5ead},
          {"S4.MTX", 5001, 0xe888fb53},
          {"S5.MTX", 9231, 0x4b6d8e2c},
          {"S6.MTX", 4002, 0x07b4e4a0}}},
    };
    return cases;
}

TEST(RarArchives, ListAndExtractToKnownCrcs) {
    for (const ArchiveCase& c : archive_cases()) {
        SCOPED_TRACE(c.file);
        std::string bytes = shared_rar(c.file);
        ByteSource source = source_of(bytes);
        RarList list;
        ASSERT_EQ(rar_list(source, list), RarResult::OK);
        // Stops the test on a mismatch, since the loop below indexes the list by the table's
        // count.
        ASSERT_EQ(list.size(), c.members.size());
        for (size_t i = 0; i < c.members.size(); ++i) {
            const Member& m = c.members[i];
            SCOPED_TRACE(m.name);
            EXPECT_EQ(list[i].name, m.name);
            EXPECT_EQ(list[i].unp_size, m.size);
            EXPECT_EQ(list[i].file_crc, m.crc);
            RarExtraction e;
            ASSERT_EQ(rar_extract(source, m.name, e), RarResult::OK);
            EXPECT_EQ(e.produced, m.size);
            EXPECT_EQ(e.output.size(), m.size);
            // The CRC compared above is only a copied header field. This one is computed from the
            // decoded bytes, so a decoding error shows even when the listing is right.
            EXPECT_EQ(crc32_of(text_of(e)), m.crc);
        }
    }
}

TEST(RarArchives, PassGivesTheSameBytesInEveryOrder) {
    for (const ArchiveCase& c : archive_cases()) {
        SCOPED_TRACE(c.file);
        std::string bytes = shared_rar(c.file);
        ByteSource source = source_of(bytes);
        RarList list;
        rar_list(source, list);
        RarPass pass;
        rar_pass_start(pass, source);
        for (size_t i = 0; i < list.size(); ++i) {
            RarExtraction e;
            ASSERT_EQ(rar_pass_extract(pass, i, e), RarResult::OK);
            EXPECT_EQ(crc32_of(text_of(e)), c.members[i].crc);
            EXPECT_EQ(e.produced, c.members[i].size);
        }
        // Falling indexes start again from the archive's start.
        for (size_t i = list.size(); i-- > 0;) {
            // The first index of this loop repeats the last one of the rising loop, so one member
            // is also asked for twice running.
            RarExtraction e;
            ASSERT_EQ(rar_pass_extract(pass, i, e), RarResult::OK);
            EXPECT_EQ(crc32_of(text_of(e)), c.members[i].crc);
        }
        RarExtraction past;
        EXPECT_EQ(rar_pass_extract(pass, list.size(), past), RarResult::NOT_FOUND);
        EXPECT_TRUE(past.output.empty());
    }
}

TEST(RarArchives, StoredMembersWithCommentsInTheirHeaders) {
    std::string bytes = shared_rar("rar202-comment-nopsw.rar");
    ByteSource source = source_of(bytes);
    RarExtraction e;
    // Asks in lower case for a member listed as FILE2.TXT, and for the second member before the
    // first. Both calls share e, so the later one must replace the earlier output and not add to
    // it.
    ASSERT_EQ(rar_extract(source, "file2.txt", e), RarResult::OK);
    EXPECT_EQ(text_of(e), "file2\r\n");
    ASSERT_EQ(rar_extract(source, "FILE1.TXT", e), RarResult::OK);
    EXPECT_EQ(text_of(e), "file1\r\n");
}

TEST(RarArchives, EncryptedMembersDecodeToBytesThatMatchNothing) {
    std::string bytes = shared_rar("rar202-comment-psw.rar");
    ByteSource source = source_of(bytes);
    RarList list;
    ASSERT_EQ(rar_list(source, list), RarResult::OK);
    ASSERT_EQ(list.size(), 2u);
    for (const RarEntry& entry : list) {
        SCOPED_TRACE(entry.name);
        EXPECT_NE(entry.flags & 0x04, 0);
        RarExtraction e;
        EXPECT_EQ(rar_extract(source, entry.name, e), RarResult::OK);
        // Decoding may stop early on such data, so the size is only bounded from above. OK means
        // that the decoding ran; the CRC is what tells that the bytes are not the file's.
        EXPECT_LE(e.produced, entry.unp_size);
        EXPECT_EQ(e.output.size(), e.produced);
        EXPECT_NE(crc32_of(text_of(e)), entry.file_crc);
    }
    expect_pass_matches_extract(bytes);
}

TEST(RarArchives, NewerFormats) {
    std::string rar3 = shared_rar("testfile.rar3.rar");
    ByteSource source3 = source_of(rar3);
    RarList list;
    ASSERT_EQ(rar_list(source3, list), RarResult::OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "testfile.txt");
    // Version 29 is still listed with its header fields; it is extraction that refuses it.
    EXPECT_EQ(list[0].unp_ver, 29);
    RarExtraction e;
    EXPECT_EQ(rar_extract(source3, "testfile.txt", e), RarResult::UNSUPPORTED_VERSION);
    EXPECT_TRUE(e.output.empty());
    expect_pass_matches_extract(rar3);

    std::string rar5 = shared_rar("testfile.rar5.rar");
    ByteSource source5 = source_of(rar5);
    // The list still holds the entry of the archive above, so finding it empty shows that a
    // refused archive clears earlier results.
    EXPECT_EQ(rar_list(source5, list), RarResult::NOT_RAR);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(rar_extract(source5, "testfile.txt", e), RarResult::NOT_RAR);
    expect_pass_matches_extract(rar5);
}

TEST(RarArchives, PassMatchesExtractOnEveryArchive) {
    for (const char* file : {"rar2-unix-owner.rar", "rar202-comment-nopsw.rar", "rar202-comment-psw.rar",
                             "lz_basic.rar", "audio.rar", "solid.rar", "testfile.rar3.rar",
                             "testfile.rar5.rar"}) {
        SCOPED_TRACE(file);
        expect_pass_matches_extract(shared_rar(file));
    }
}

}  // namespace
