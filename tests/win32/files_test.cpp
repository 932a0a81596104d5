// Files on Windows: CR LF text, rewrites through a hidden temporary file
// that replaces the target only on a clean close, read-only files and
// files held open elsewhere, byte sources at offsets past 4 GiB.
#include "platform/test_seams.h"
#include "win32/win32_scratch.h"

using Files = Win32Scratch;

// Text written in "w" and "a" has CR LF line ends; "wb" is byte for byte;
// "r" reads CR LF and LF alike, "rb" as they are.
TEST_F(Files, TextIsWrittenWithCrLfAndReadEitherWay) {
    {
        File f = open_file(at("list.txt"), "w");
        ASSERT_TRUE(f.write_text("one\ntwo\n"));
        ASSERT_TRUE(f.close());
    }
    EXPECT_EQ(get(L"list.txt"), "one\r\ntwo\r\n");
    {
        File f = open_file(at("list.txt"), "a");
        ASSERT_TRUE(f.append_record("three\n"));
        ASSERT_TRUE(f.close());
    }
    EXPECT_EQ(get(L"list.txt"), "one\r\ntwo\r\nthree\r\n");
    {
        File f = open_file(at("data.db"), "wb");
        ASSERT_TRUE(f.write_text("a\nb\r\n"));
        ASSERT_TRUE(f.close());
    }
    EXPECT_EQ(get(L"data.db"), "a\nb\r\n");
    put(L"mixed.txt", "lf\ncrlf\r\nlone\rend");
    File r = open_file(at("mixed.txt"), "r");
    std::string line, all;
    while (r.read_line(line, 255)) all += line;
    EXPECT_EQ(all, "lf\ncrlf\nlone\rend");
    File rb = open_file(at("mixed.txt"), "rb");
    char buffer[64];
    EXPECT_EQ(std::string(buffer, rb.read(buffer, sizeof buffer)), "lf\ncrlf\r\nlone\rend");
}

// A rewrite goes to a hidden file beside the target and takes its name on
// close: nothing is left beside it, and the list is not hidden. Until the
// close the previous file is whole.
// A rewrite's temporary keeps the first 190 characters of a long name and
// reads back as a temporary.
TEST_F(Files, TemporaryOfALongNameKeepsItsStart) {
    File f = open_file(at(std::string(200, 'n') + ".txt"), "w");
    ASSERT_TRUE(f);
    std::vector<std::wstring> during = names();
    ASSERT_EQ(during.size(), 1u);
    const std::wstring expected_start = L"." + std::wstring(190, L'n') + L".tmp" + std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(during[0].rfind(expected_start, 0), 0u);
    EXPECT_TRUE(is_temporary_name(utf8(during[0])));
}

TEST_F(Files, RewriteReplacesOnlyOnCloseAndLeavesNoHiddenFile) {
    put(L"MTXHave.txt", "old\r\n");
    File f = open_file(at("MTXHave.txt"), "w");
    ASSERT_TRUE(f.write_text("new\n"));
    EXPECT_EQ(get(L"MTXHave.txt"), "old\r\n");
    std::vector<std::wstring> during = names();
    ASSERT_EQ(during.size(), 2u);
    std::wstring temp = during[0] == L"MTXHave.txt" ? during[1] : during[0];
    EXPECT_NE(GetFileAttributesW(wat(temp).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(get(L"MTXHave.txt"), "new\r\n");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"MTXHave.txt"});
    EXPECT_EQ(GetFileAttributesW(wat(L"MTXHave.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // A file object dropped or assigned over without close() (an error
    // path) is thrown away, even when every write went through: the
    // previous file stays and the temporary file goes.
    {
        File g = open_file(at("MTXHave.txt"), "w");
        ASSERT_TRUE(g.write_text("dropped\n"));
        File h = open_file(at("fresh.txt"), "wb");
        ASSERT_TRUE(h.write_text("x\n"));
    }
    EXPECT_EQ(get(L"MTXHave.txt"), "new\r\n");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"MTXHave.txt"});
    File g = open_file(at("MTXHave.txt"), "w");
    ASSERT_TRUE(g.write_text("assigned over\n"));
    g = open_file(at("MTXHave.txt"), "w");
    ASSERT_TRUE(g.write_text("last\n"));
    ASSERT_TRUE(g.close());
    EXPECT_EQ(get(L"MTXHave.txt"), "last\r\n");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"MTXHave.txt"});
}

// A read-only file and a directory are refused at the open and stay as
// they were; a target held open by another program without sharing makes
// the commit fail, the old file stays and the temporary file goes.
TEST_F(Files, ReadOnlyDirectoryAndHeldOpenTargetsKeepTheirContents) {
    put(L"locked.txt", "keep\r\n");
    ASSERT_TRUE(SetFileAttributesW(wat(L"locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    for (const char* mode : {"w", "wb", "a"}) {
        File f = open_file(at("locked.txt"), mode);
        EXPECT_FALSE(f.is_open()) << mode;
    }
    EXPECT_EQ(get(L"locked.txt"), "keep\r\n");
    // Reading a read-only file is fine.
    File r = open_file(at("locked.txt"), "r");
    EXPECT_TRUE(r.is_open());
    EXPECT_TRUE(r.close());

    ASSERT_TRUE(CreateDirectoryW(wat(L"MTXMiss.txt").c_str(), nullptr));
    File d = open_file(at("MTXMiss.txt"), "w");
    EXPECT_FALSE(d.is_open());

    put(L"held.txt", "held\r\n");
    HANDLE other = CreateFileW(wat(L"held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    File f = open_file(at("held.txt"), "w");
    ASSERT_TRUE(f.is_open());
    EXPECT_TRUE(f.write_text("lost?\n"));
    EXPECT_FALSE(f.close());
    CloseHandle(other);
    EXPECT_EQ(get(L"held.txt"), "held\r\n");
    std::vector<std::wstring> left = names();
    EXPECT_EQ(left, (std::vector<std::wstring>{L"MTXMiss.txt", L"held.txt", L"locked.txt"}));
}

// An appended record is whole or absent: when the disk takes only part of
// it, the file is cut back (SetEndOfFile) to its length before the record
// and takes nothing more. The short write is the layer's test fault; the
// full disk itself is tried end to end on a RAM disk.
TEST_F(Files, AppendCutShortIsTakenBackWhole) {
    put(L"MTXLog.txt", "kept\r\n");
    File f = open_file(at("MTXLog.txt"), "a");
    ASSERT_TRUE(f.is_open());
    EXPECT_FALSE(f.write_text("no plain writes\n"));
    limit_append_room_for_testing(8);   // "two\r\n" and two bytes more
    const bool fitted = f.append_record("two\n");
    const bool cut = f.append_record("three\n");
    const bool after = f.append_record("4\n");
    limit_append_room_for_testing(UINT64_MAX);
    EXPECT_TRUE(fitted);
    EXPECT_FALSE(cut);
    EXPECT_FALSE(after);
    EXPECT_FALSE(f.close());
    EXPECT_EQ(get(L"MTXLog.txt"), "kept\r\ntwo\r\n");
}

// Positioned reads and seeks take 64-bit offsets: a sparse file of 5 GiB
// is read at its end, and reads past it end as on other systems.
TEST_F(Files, ByteSourceReadsPastFourGigabytes) {
    const uint64_t end_offset = (5ull << 30) + 3;
    HANDLE h = CreateFileW(wat(L"big.zip").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at_far;
    at_far.QuadPart = int64_t(end_offset);
    ASSERT_TRUE(SetFilePointerEx(h, at_far, nullptr, FILE_BEGIN));
    DWORD put_count = 0;
    ASSERT_TRUE(WriteFile(h, "tail", 4, &put_count, nullptr));
    CloseHandle(h);

    ByteSource source = open_byte_source(at("big.zip"));
    ASSERT_TRUE(source.is_open());
    int64_t size = 0;
    ASSERT_TRUE(source.size(size));
    EXPECT_EQ(uint64_t(size), end_offset + 4);
    char buffer[8] = {};
    ReadResult r = source.read_at(end_offset, buffer, 4);
    EXPECT_EQ(r.outcome, ReadOutcome::COMPLETE);
    EXPECT_EQ(std::string(buffer, 4), "tail");
    r = source.read_at(end_offset + 2, buffer, 8);
    EXPECT_EQ(r.outcome, ReadOutcome::END_OF_DATA);
    EXPECT_EQ(r.count, 2u);
    r = source.read_at(uint64_t(INT64_MAX) + 1, buffer, 1);
    EXPECT_EQ(r.outcome, ReadOutcome::SEEK_ERROR);
    // A file seeks there as well, from its start and from its end.
    File file = open_file(at("big.zip"), "rb");
    ASSERT_TRUE(file.seek(int64_t(end_offset), SEEK_SET));
    EXPECT_EQ(file.read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "tail");
    ASSERT_TRUE(file.seek(-int64_t(end_offset) - 3, SEEK_END));
    EXPECT_EQ(file.read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_FALSE(file.seek(-int64_t(end_offset) - 5, SEEK_END));
    // A directory is no byte source, and no whole file.
    EXPECT_FALSE(open_byte_source(utf8(dir)).is_open());
    uint8_t small[4];
    EXPECT_EQ(read_whole_file(utf8(dir), small).outcome, WholeFileOutcome::NOT_OPENED);
    EXPECT_FALSE(open_gzip_stream(utf8(dir)).is_open());
}
