// Damaged and hostile archives: every truncation of real archives, random
// bytes behind a valid start, random packed data, mutated members, and a
// solid archive of twenty thousand small members read through one pass.
#include <gtest/gtest.h>

#include <random>

#include "rar/rar.h"
#include "rar_fixture.h"
#include "support/lumo_test.h"
#include "support/rar_writer.h"

namespace {

// Listing and extracting a damaged archive never gives more than a header
// promises, and the pass agrees with single extractions.
void expect_sound(const std::string& archive) {
    ByteSource source = source_of(archive);
    RarList list;
    rar_list(source, list);
    for (const RarEntry& entry : list) {
        RarExtraction e;
        rar_extract(source, entry.name, e);
        ASSERT_EQ(e.output.size(), e.produced);
        ASSERT_LE(e.produced, entry.unp_size);
    }
    expect_pass_matches_extract(archive);
}

TEST(RarDamaged, EveryTruncationOfSmallArchives) {
    for (const char* file : {"rar202-comment-nopsw.rar", "rar202-comment-psw.rar", "rar2-unix-owner.rar",
                             "testfile.rar3.rar"}) {
        std::string whole = shared_rar(file);
        for (size_t length = 0; length <= whole.size(); ++length) {
            SCOPED_TRACE(testing::Message() << file << " cut at " << length);
            expect_sound(whole.substr(0, length));
        }
    }
}

TEST(RarDamaged, TruncationsOfPackedArchives) {
    for (const char* file : {"solid.rar", "audio.rar", "lz_basic.rar"}) {
        std::string whole = shared_rar(file);
        ByteSource full_source = source_of(whole);
        RarList full;
        rar_list(full_source, full);
        // Every length through the headers of the first two members, then
        // a stride through the rest.
        for (size_t length = 0; length <= whole.size(); length += length < 200 ? 1 : 211) {
            SCOPED_TRACE(testing::Message() << file << " cut at " << length);
            std::string cut = whole.substr(0, length);
            expect_sound(cut);
            ByteSource source = source_of(cut);
            RarList list;
            rar_list(source, list);
            ASSERT_LE(list.size(), full.size());
        }
    }
}

TEST(RarDamaged, RandomBytesAfterAValidStart) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string archive = archive_start(round % 2 ? F_MAIN_SOLID : 0);
        size_t n = rng() % 3000;
        for (size_t i = 0; i < n; ++i) archive += char(rng() & 0xFF);
        expect_sound(archive);
    }
}

TEST(RarDamaged, RandomPackedData) {
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::string archive = archive_start(round % 3 ? F_MAIN_SOLID : 0);
        int members = 1 + int(rng() % 4);
        for (int m = 0; m < members; ++m) {
            BuiltMember b;
            b.name = "R" + std::to_string(m) + ".MTX";
            size_t size = rng() % 4000;
            for (size_t i = 0; i < size; ++i) b.data += char(rng() & 0xFF);
            b.unp_size = rng() % 60000;
            b.method = PACKED;
            b.flags = uint16_t(F_HAS_DATA | (m > 0 && rng() % 2 ? F_SOLID : 0));
            archive += file_block(b);
        }
        expect_sound(archive);
    }
}

TEST(RarDamaged, MutatedPackedMembers) {
    std::mt19937 rng(5);
    for (const char* file : {"solid.rar", "audio.rar", "lz_basic.rar"}) {
        std::string whole = shared_rar(file);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(testing::Message() << file << " round " << round);
            std::string mutated = whole;
            int flips = 1 + int(rng() % 8);
            // Past the first header, so the members stay listed.
            for (int i = 0; i < flips; ++i) mutated[100 + rng() % (mutated.size() - 100)] ^= char(1 + rng() % 255);
            expect_sound(mutated);
        }
    }
}

// A solid chain of small packed members, each 3000 bytes from about 18
// packed bytes: the first sends the tables, the others only symbols.
std::string many_member_archive(size_t count, std::vector<uint32_t>& crcs) {
    std::string archive = archive_start(F_MAIN_SOLID);
    for (size_t i = 0; i < count; ++i) {
        StreamWriter w;
        if (i == 0) w.lz_tables();
        std::string text(1, char('a' + i % 26));
        w.literal(uint8_t(text[0]));
        w.match(258, 1);
        model_copy(text, 258, 1);
        for (int k = 0; k < 10; ++k) {
            w.repeat_last();
            model_copy(text, 258, 1);
        }
        w.match(161, 1);
        model_copy(text, 161, 1);
        BuiltMember m;
        m.name = "M" + std::to_string(i) + ".MTX";
        m.data = w.finish();
        m.unp_size = uint32_t(text.size());
        m.method = PACKED;
        m.flags = uint16_t(F_HAS_DATA | (i > 0 ? F_SOLID : 0));
        archive += file_block(m);
        crcs.push_back(crc32_of(text));
    }
    return archive;
}

TEST(RarDamaged, TwentyThousandSolidMembersInOnePass) {
    std::vector<uint32_t> crcs;
    std::string archive = many_member_archive(20000, crcs);
    EXPECT_GT(archive.size(), 900'000u);
    ByteSource source = source_of(archive);
    RarList list;
    ASSERT_EQ(rar_list(source, list), RarResult::OK);
    ASSERT_EQ(list.size(), 20000u);
    RarPass pass;
    rar_pass_start(pass, source);
    for (size_t i = 0; i < list.size(); ++i) {
        RarExtraction e;
        ASSERT_EQ(rar_pass_extract(pass, i, e), RarResult::OK) << i;
        ASSERT_EQ(e.produced, 3000u);
        ASSERT_EQ(crc32_of(std::string(e.output.begin(), e.output.end())), crcs[i]) << i;
    }
    // A single extraction of the last member decodes the chain once.
    RarExtraction last;
    ASSERT_EQ(rar_extract(source, list.back().name, last), RarResult::OK);
    EXPECT_EQ(crc32_of(std::string(last.output.begin(), last.output.end())), crcs.back());
}

TEST(RarDamaged, ManyFreshMembersInASolidArchive) {
    // Members that each start afresh reset the window; that must cost what
    // they wrote, not the whole window each time.
    std::string archive = archive_start(F_MAIN_SOLID);
    for (int i = 0; i < 5000; ++i) {
        StreamWriter w;
        w.lz_tables();
        w.literals("fresh");
        w.match(258, 5);
        for (int k = 0; k < 10; ++k) w.repeat_last();
        w.match(157, 5);
        BuiltMember m;
        m.name = "F" + std::to_string(i) + ".MTX";
        m.data = w.finish();
        m.unp_size = 3000;
        m.method = PACKED;
        archive += file_block(m);
    }
    ByteSource source = source_of(archive);
    RarList list;
    ASSERT_EQ(rar_list(source, list), RarResult::OK);
    ASSERT_EQ(list.size(), 5000u);
    RarPass pass;
    rar_pass_start(pass, source);
    for (size_t i = 0; i < list.size(); i += 7) {
        RarExtraction e;
        ASSERT_EQ(rar_pass_extract(pass, i, e), RarResult::OK);
        ASSERT_EQ(e.produced, 3000u);
        ASSERT_EQ(std::string(e.output.begin(), e.output.begin() + 10), "freshfresh");
    }
}

}  // namespace

// Members declaring 2 GiB or more, packed and alone or ahead of an image
// in a solid chain: such a size counts as below zero, so nothing of the
// member is decoded, and counting down from it is sound (the lowest such
// size once overflowed the counter); the image after it still extracts.
TEST(RarDamaged, DeclaredSizesOfTwoGibibytesAndMore) {
    for (uint32_t declared : {0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        rarw::RarArchiveBuilder b(true);
        rarw::MemberOptions big;
        big.unp_size = declared;
        ASSERT_TRUE(b.add_compressed("big.bin", rarw::to_bytes(std::string(5000, 'b')), big));
        const std::string image = image_with_crc(0x12345678, 4000);
        ASSERT_TRUE(b.add_compressed("game.mtx", rarw::to_bytes(image)));
        const rarw::Bytes bytes = b.bytes();
        const std::string archive(bytes.begin(), bytes.end());
        expect_sound(archive);
        ByteSource source = source_of(archive);
        RarExtraction e;
        ASSERT_EQ(rar_extract(source, "big.bin", e), RarResult::OK);
        EXPECT_EQ(e.produced, 0u);
    }
}
