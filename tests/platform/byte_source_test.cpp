// Byte sources: positioned reads from a file and from memory, how a read
// ends (complete, end of data, seek or read error), and what cannot be
// opened as one.
#include <sys/stat.h>

#include "platform/test_seams.h"
#include "scratch.h"

using ByteSourceTest = ScratchTest;

// Each digit equals its own offset, so the text read back shows which bytes were fetched.
TEST_F(ByteSourceTest, FileReadsAtAnyOffsetAndStopsAtTheEnd) {
    write_file(dir / "f.bin", "0123456789");
    ByteSource source = open_byte_source(win("f.bin"));
    ASSERT_TRUE(source.is_open());
    int64_t size = -2;
    ASSERT_TRUE(source.size(size));
    EXPECT_EQ(size, 10);
    char buf[8] = {};
    ReadResult r = source.read_at(6, buf, 3);
    EXPECT_EQ(r.outcome, ReadOutcome::COMPLETE);
    EXPECT_EQ(std::string(buf, r.count), "678");
    r = source.read_at(2, buf, 3);   // no shared position between reads
    EXPECT_EQ(std::string(buf, r.count), "234");
    // Eight bytes are asked for at 7 but only 7, 8 and 9 remain: a short read still hands over its
    // bytes, with count 3.
    r = source.read_at(7, buf, 8);
    EXPECT_EQ(r.outcome, ReadOutcome::END_OF_DATA);
    EXPECT_EQ(std::string(buf, r.count), "789");
    // An offset past the end is end of data with nothing read, not a seek error.
    r = source.read_at(100, buf, 1);
    EXPECT_EQ(r.outcome, ReadOutcome::END_OF_DATA);
    EXPECT_EQ(r.count, 0u);
    // 2^63 does not fit a signed 64-bit file offset, so this fails as a seek, unlike offset 100
    // above.
    EXPECT_EQ(source.read_at(uint64_t(INT64_MAX) + 1, buf, 1).outcome, ReadOutcome::SEEK_ERROR);

    ByteSource moved = std::move(source);
    EXPECT_FALSE(source.is_open());
    // A moved-from source reports an error, so it cannot be mistaken for one that has reached its
    // end.
    EXPECT_EQ(source.read_at(0, buf, 1).outcome, ReadOutcome::READ_ERROR);
    EXPECT_EQ(moved.read_at(0, buf, 1).count, 1u);
    moved.close();
    EXPECT_FALSE(moved.is_open());
    EXPECT_FALSE(moved.size(size));
}

TEST_F(ByteSourceTest, OnlyPlainFilesOpen) {
    // A blocking open of a pipe for reading waits for a writer. None exists here, so such an open
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    for (const char* name : {"missing", "pipe", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(open_byte_source(win(name)).is_open());
        EXPECT_FALSE(open_gzip_stream(win(name)).is_open());
    }
    EXPECT_FALSE(open_byte_source("/dev/null").is_open());
    EXPECT_FALSE(open_gzip_stream("/dev/null").is_open());
}

// "inside the stream", gzipped.
const std::string GZIPPED("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xcc\x2b\xce\x4c\x49\x55\x28\xc9\x48\x55"
                          "\x28\x2e\x29\x4a\x4d\xcc\x05\x00\x5b\x33\x76\x01\x11\x00\x00\x00",
                          37);

TEST_F(ByteSourceTest, GzipStreamDeliversTheDataOrFailsOnDamage) {
    char text[64] = {};
    write_file(dir / "good.gz", GZIPPED);
    GzipStream gz = open_gzip_stream(win("good.gz"));
    ASSERT_TRUE(gz.is_open());
    ASSERT_EQ(gz.read(text, sizeof text), 17);
    EXPECT_EQ(std::string(text, 17), "inside the stream");
    // 0 means the data has ended, while -1, below, means a closed or damaged stream.
    EXPECT_EQ(gz.read(text, sizeof text), 0);
    GzipStream moved = std::move(gz);
    EXPECT_FALSE(gz.is_open());
    EXPECT_EQ(gz.read(text, 1), -1);
    EXPECT_TRUE(moved.is_open());
    moved.close();
    EXPECT_FALSE(moved.is_open());

    std::string bad_check = GZIPPED;
    // The trailer is a four-byte CRC and a four-byte length, so 37 - 8 = 29 is the CRC's first
    // byte. The compressed data stays intact, and only the check can fail.
    bad_check[GZIPPED.size() - 8] ^= 1;   // the CRC in the trailer
    write_file(dir / "bad.gz", bad_check);
    GzipStream damaged = open_gzip_stream(win("bad.gz"));
    // Opening succeeds because the damage only shows on reading. The 64-byte request exceeds the
    // 17 bytes of text, so one read gets as far as the trailer.
    ASSERT_TRUE(damaged.is_open());
    EXPECT_EQ(damaged.read(text, sizeof text), -1);
}

TEST_F(ByteSourceTest, MemoryWithInjectedFaults) {
    const uint8_t data[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    char buf[8] = {};
    {
        ByteSource m = memory_byte_source(data, sizeof data);
        int64_t size = 0;
        ASSERT_TRUE(m.size(size));
        EXPECT_EQ(size, 6);
        ReadResult r = m.read_at(4, buf, 4);
        EXPECT_EQ(r.outcome, ReadOutcome::END_OF_DATA);
        EXPECT_EQ(std::string(buf, r.count), "ef");
    }
    {
        SourceFaults f;
        // Seeks fail from offset 3 and reads from byte 2, so offset 2 can be reached but not read.
        f.seek_error_from = 3;
        f.read_error_from = 2;
        ByteSource m = memory_byte_source(data, sizeof data, f);
        EXPECT_EQ(m.read_at(0, buf, 2).outcome, ReadOutcome::COMPLETE);
        ReadResult r = m.read_at(1, buf, 3);   // touches byte 2: what came before it is delivered
        EXPECT_EQ(r.outcome, ReadOutcome::READ_ERROR);
        EXPECT_EQ(std::string(buf, r.count), "b");
        // The offset is judged even when no bytes are wanted: 3 fails the seek, while 2 passes
        // and, touching no byte, misses the read fault.
        EXPECT_EQ(m.read_at(3, buf, 0).outcome, ReadOutcome::SEEK_ERROR);
        EXPECT_EQ(m.read_at(2, buf, 0).outcome, ReadOutcome::COMPLETE);
    }
    {
        int64_t size = 0;
        SourceFaults unknown;
        // A size can be bad in two ways: the call fails, or it succeeds with a negative value.
        // Callers have to check both.
        unknown.size_unknown = true;
        EXPECT_FALSE(memory_byte_source(data, sizeof data, unknown).size(size));
        SourceFaults negative;
        negative.size_negative = true;
        ASSERT_TRUE(memory_byte_source(data, sizeof data, negative).size(size));
        EXPECT_LT(size, 0);
    }
    {
        // A null pointer with length 0 is an open, empty source, not a closed one. Size starts at
        // 1 to show that 0 is really stored.
        ByteSource empty = memory_byte_source(nullptr, 0);
        EXPECT_TRUE(empty.is_open());
        int64_t size = 1;
        ASSERT_TRUE(empty.size(size));
        EXPECT_EQ(size, 0);
        EXPECT_EQ(empty.read_at(0, buf, 1).outcome, ReadOutcome::END_OF_DATA);
    }
}
