// Opening archives: the end-record search and its window, the checks on the
// end record and the central directory, every open failure with its texts,
// and the listing of entries.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/lumo_test.h"
#include "zip_builder.h"

using namespace zt;

namespace {

// The method stays at the builder's default, deflate, so the 4000 bytes of text shrink and the
// whole archive fits in the first end-record window. Tests that need a longer file store the
// member or add a prefix or a comment.
Archive one_member_archive() {
    Archive a;
    Member m;
    m.name = "game.mtx";
    m.data = text_bytes(4000, 1);
    a.members.push_back(m);
    return a;
}

// Takes the reader after a call and checks the three parts of its failure. It leaves the failure
// pending, so a test that goes on to expect a clean call has to clear it first. The user text is
// compared by name, which makes a mismatch readable.
void expect_failure(const ZipReader& reader, const std::string& detail, ZipUserText user) {
    EXPECT_TRUE(reader.failure.pending);
    EXPECT_EQ(reader.failure.detail, detail);
    EXPECT_STREQ(user_text_name(reader.failure.user), user_text_name(user));
}

}  // namespace

TEST(ZipUserTextTest, TheThreeTexts) {
    EXPECT_STREQ(zip_user_text(ZipUserText::FILESYSTEM), "Your filesystem seems to be corrupt, please check it");
    EXPECT_STREQ(zip_user_text(ZipUserText::ARCHIVE), "The zipfile seems to be corrupt, please check it");
    EXPECT_STREQ(zip_user_text(ZipUserText::FORMAT),
                 "The format of this zipfile is not supported, please recompress it");
}

// Every way an open can fail, each with the bytes and source faults that
// reach it.
struct OpenCase {
    const char* what;
    std::function<void(std::string&, SourceFaults&)> make;
    const char* detail;
    ZipUserText user;
    ZipResult result;
};

TEST(ZipOpenTest, EveryOpenFailureHasItsTextsAndResult) {
    // The end record is 22 bytes without its comment, so 4 signature bytes and 17 zeros fall one
    // short. A file that lacks a record and a window that fails to read share the detail Reading
    // ECD; the result code tells them apart, CORRUPT against IO_ERROR. An archive without entries
    // fails in the same check as differing disk numbers, because a count of zero is refused there.
    const std::vector<OpenCase> cases = {
        {"size cannot be learnt", [](std::string& b, SourceFaults& f) { b = build(one_member_archive()).bytes; f.size_unknown = true; },
         "Seeking to end", ZipUserText::FILESYSTEM, ZipResult::IO_ERROR},
        {"negative size", [](std::string& b, SourceFaults& f) { b = build(one_member_archive()).bytes; f.size_negative = true; },
         "Get file size", ZipUserText::FILESYSTEM, ZipResult::IO_ERROR},
        {"0-byte file", [](std::string& b, SourceFaults&) { b.clear(); }, "Empty file", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
        {"10-byte file", [](std::string& b, SourceFaults&) { b = "PK\5\6\0\0\0\0\0\0"; }, "Reading ECD", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
        {"21 bytes ending a signature short of a record", [](std::string& b, SourceFaults&) { b = std::string("PK\5\6") + std::string(17, '\0'); },
         "Reading ECD", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
        {"no signature in 5000 bytes", [](std::string& b, SourceFaults&) { b = random_bytes(5000, 7); }, "Reading ECD", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
        {"the window fails to read", [](std::string& b, SourceFaults& f) { b = build(one_member_archive()).bytes; f.read_error_from = b.size() - 1; },
         "Reading ECD", ZipUserText::ARCHIVE, ZipResult::IO_ERROR},
        {"the window cannot be reached", [](std::string& b, SourceFaults& f) { b = build(one_member_archive()).bytes; f.seek_error_from = 0; },
         "Reading ECD", ZipUserText::ARCHIVE, ZipResult::IO_ERROR},
        {"empty archive", [](std::string& b, SourceFaults&) { b = build(Archive{}).bytes; }, "Cannot span disks", ZipUserText::FORMAT, ZipResult::UNSUPPORTED},
        {"disk numbers differ", [](std::string& b, SourceFaults&) { Archive a = one_member_archive(); a.disk = 1; b = build(a).bytes; },
         "Cannot span disks", ZipUserText::FORMAT, ZipResult::UNSUPPORTED},
        {"entry counts differ", [](std::string& b, SourceFaults&) { Archive a = one_member_archive(); a.entries_on_disk = 2; b = build(a).bytes; },
         "Cannot span disks", ZipUserText::FORMAT, ZipResult::UNSUPPORTED},
        {"no entries in total", [](std::string& b, SourceFaults&) { Archive a = one_member_archive(); a.entries_on_disk = 0; a.total_entries = 0; b = build(a).bytes; },
         "Cannot span disks", ZipUserText::FORMAT, ZipResult::UNSUPPORTED},
        {"the directory cannot be reached", [](std::string& b, SourceFaults& f) {
             Archive a = one_member_archive();
             // The first 2048-byte window has to start before the directory, or the fault would
             // already stop the search for the end record. The packed archive is shorter than 2048
             // bytes, so behind 3000 bytes of prefix the window begins inside the prefix and only
             // the later seek to the directory fails.
             a.prefix = std::string(3000, 'x');
             Built built = build(a);
             b = built.bytes;
             f.seek_error_from = built.directory_offset;
         }, "Seeking to central directory", ZipUserText::ARCHIVE, ZipResult::IO_ERROR},
        {"directory one byte past the end", [](std::string& b, SourceFaults&) {
             Archive a = one_member_archive();
             Built built = build(a);
             // The first build tells where the directory lies and the second writes the false
             // size. In a file of 200 bytes with the directory at 100 the size becomes 101, and
             // the directory would end at 201, one byte too far.
             a.directory_size = uint32_t(built.bytes.size()) - built.directory_offset + 1;
             b = build(a).bytes;
         }, "Reading central directory", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
        {"directory offset past the end", [](std::string& b, SourceFaults&) { Archive a = one_member_archive(); a.directory_offset = 1u << 20; b = build(a).bytes; },
         "Reading central directory", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
        {"ZIP64 placeholders in the end record", [](std::string& b, SourceFaults&) {
             Archive a = one_member_archive();
             // Equal counts above zero get past the disk check, so the open goes on and fails only
             // on the directory, whose offset lies beyond the end of the file.
             a.entries_on_disk = a.total_entries = 0xFFFF;
             a.directory_size = a.directory_offset = 0xFFFFFFFF;
             b = build(a).bytes;
         }, "Reading central directory", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
        {"a forged 4 GiB directory", [](std::string& b, SourceFaults&) { Archive a = one_member_archive(); a.directory_size = 0xFFFFFFF0; b = build(a).bytes; },
         "Reading central directory", ZipUserText::ARCHIVE, ZipResult::CORRUPT},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        SourceFaults faults;
        c.make(bytes, faults);
        ZipReader reader;
        EXPECT_EQ(open_bytes(reader, bytes, faults), c.result);
        expect_failure(reader, c.detail, c.user);
        // After a failed open there is nothing to list, and asking for an entry gives null, but
        // the path is kept.
        EXPECT_FALSE(reader.open);
        EXPECT_TRUE(reader.directory.empty());
        EXPECT_EQ(zip_next_entry(reader), nullptr);
        EXPECT_EQ(reader.path, "test.zip");
    }
}

TEST(ZipOpenTest, PathsThatCannotBeOpened) {
    const ScratchFolder scratch("lumo-zip");
    const fs::path& dir = scratch.path;
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // here, so an open that waited would hang the test instead of returning IO_ERROR.
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.zip");
    write_file(dir / "real.zip", build(one_member_archive()).bytes);
    for (const char* name : {"missing.zip", "pipe.zip", "folder.zip"}) {
        SCOPED_TRACE(name);
        ZipReader reader;
        std::string path = to_windows_path((dir / name).string());
        EXPECT_EQ(zip_open(reader, path), ZipResult::IO_ERROR);
        expect_failure(reader, "Opening for reading", ZipUserText::FILESYSTEM);
        EXPECT_EQ(reader.path, path);
    }
    ZipReader reader;
    ASSERT_EQ(zip_open(reader, to_windows_path((dir / "real.zip").string())), ZipResult::OK);
    EXPECT_FALSE(reader.failure.pending);
    ASSERT_EQ(list_all(reader).size(), 1u);
    zip_close(reader);
    EXPECT_FALSE(reader.source.is_open());
}

// The window grows 2048, 4096, 8192, ... and each step reads only what it
// adds, so the bytes read tell which window found the record.
TEST(ZipOpenTest, EndRecordWindows) {
    {
        SCOPED_TRACE("100-byte comment: the first window");
        Archive a = one_member_archive();
        // Stored, the 4000 bytes keep the file longer than the first window; deflated, the file
        // could be shorter and the count would show its size instead.
        a.members[0].method = 0;
        a.comment = std::string(100, 'c');
        std::string bytes = build(a).bytes;
        ASSERT_GT(bytes.size(), ECD_FIRST_WINDOW);
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(reader.window_bytes_read, ECD_FIRST_WINDOW);
        EXPECT_EQ(reader.comment_length, 100);
        // 22 fixed bytes and the 100 of the comment.
        EXPECT_EQ(reader.end_record.size(), 122u);
        EXPECT_EQ(list_all(reader).size(), 1u);
    }
    {
        SCOPED_TRACE("5000-byte comment in a file over 8192 bytes: the third window");
        Archive a = one_member_archive();
        a.members[0].method = 0;
        // 6000 stored bytes and the 5000 of the comment put the file above 8192 bytes, so the
        // third window is not cut short by the start of the file.
        a.members[0].data = random_bytes(6000, 2);
        a.comment = std::string(5000, 'c');
        std::string bytes = build(a).bytes;
        ASSERT_GT(bytes.size(), 8192u);
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        // The record starts 5022 bytes before the end, which windows of 2048 and 4096 bytes miss
        // and 8192 covers. The total is 8192 and not 2048 + 4096 + 8192 = 14336, because bytes
        // already held are not read again.
        EXPECT_EQ(reader.window_bytes_read, 8192u);
        EXPECT_EQ(reader.end_record.size(), 5022u);
        auto entries = list_all(reader);
        ASSERT_EQ(entries.size(), 1u);
        std::string out;
        EXPECT_EQ(read_member(reader, entries[0], out), ZipResult::OK);
        EXPECT_EQ(out, a.members[0].data);
    }
    {
        SCOPED_TRACE("a file smaller than the first window is read once, whole");
        std::string bytes = build(one_member_archive()).bytes;
        ASSERT_LT(bytes.size(), ECD_FIRST_WINDOW);
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(reader.window_bytes_read, bytes.size());
    }
    {
        SCOPED_TRACE("a record with nothing before it");
        Archive a;
        // There are no members, but counts of 1 are needed to get past the check that refuses zero
        // entries. The empty directory then ends the listing at once, without a failure.
        a.total_entries = a.entries_on_disk = 1;
        std::string bytes = build(a).bytes;
        ASSERT_EQ(bytes.size(), 22u);
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(zip_next_entry(reader), nullptr);
        EXPECT_FALSE(reader.failure.pending);
    }
}

TEST(ZipOpenTest, LargeFileThatIsNoArchiveCostsAtMostTheLargestWindow) {
    const std::string zeros(1 << 20, '\0');
    ZipReader reader;
    EXPECT_NE(open_bytes(reader, zeros), ZipResult::OK);
    expect_failure(reader, "Reading ECD", ZipUserText::ARCHIVE);
    EXPECT_EQ(reader.window_bytes_read, ECD_MAX_WINDOW);
}

// The longest comment a record can announce is still found; a record
// lying farther from the end than that cannot belong to a valid archive.
TEST(ZipOpenTest, WindowCapKeepsTheLongestCommentAndNoMore) {
    Archive a = one_member_archive();
    a.comment = std::string(65535, 'c');
    std::string bytes = build(a).bytes;
    {
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        // The record starts 65535 + 22 = 65557 bytes before the end, and the largest window just
        // reaches it.
        EXPECT_EQ(reader.window_bytes_read, ECD_MAX_WINDOW);
        EXPECT_EQ(reader.comment_length, 65535);
        auto entries = list_all(reader);
        ASSERT_EQ(entries.size(), 1u);
        std::string out;
        EXPECT_EQ(read_member(reader, entries[0], out), ZipResult::OK);
        EXPECT_EQ(out, a.members[0].data);
    }
    {
        ZipReader reader;
        // One byte after the comment moves the record to 65558 bytes from the end, just outside
        // the largest window.
        std::string longer = bytes + "x";
        EXPECT_NE(open_bytes(reader, longer), ZipResult::OK);
        expect_failure(reader, "Reading ECD", ZipUserText::ARCHIVE);
        EXPECT_EQ(reader.window_bytes_read, ECD_MAX_WINDOW);
    }
}

TEST(ZipOpenTest, SignatureClosestToTheEndWins) {
    {
        SCOPED_TRACE("a signature in the last 21 bytes has no room for a record");
        Archive a = one_member_archive();
        // The signature and 17 zeros make 21 bytes, one fewer than a record, so the search has to
        // pass over them and go on to the real record 53 bytes from the end. The comment is 10 +
        // 21 = 31 bytes long.
        a.comment = std::string(10, 'c') + "PK\5\6" + std::string(17, '\0');
        ZipReader reader;
        std::string bytes = build(a).bytes;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(reader.comment_length, 31);
        EXPECT_EQ(list_all(reader).size(), 1u);
    }
    {
        SCOPED_TRACE("a whole record inside the comment is taken");
        Archive a = one_member_archive();
        // Four signature bytes and 18 zeros are a full 22-byte record that announces no comment
        // and ends exactly with the file, so it is taken before the real one. Its entry counts are
        // zero, which the disk check refuses.
        a.comment = std::string("PK\5\6") + std::string(18, '\0');
        ZipReader reader;
        std::string bytes = build(a).bytes;
        EXPECT_NE(open_bytes(reader, bytes), ZipResult::OK);
        expect_failure(reader, "Cannot span disks", ZipUserText::FORMAT);
        EXPECT_EQ(reader.end_record.size(), 0u);   // released with the rest
    }
}

TEST(ZipListTest, EveryFieldIsDecoded) {
    Archive a;
    Member m;
    m.name = "dir/game.mtx";
    m.data = "some data";
    m.method = 0;
    m.version_made = 0x3F;
    m.host_system = 3;
    m.version_needed = 0x0214;   // system 2, version 20
    m.flags = 0x0808;
    m.mod_time = 0x1234;
    m.mod_date = 0x5678;
    m.crc = 0xDEADBEEF;
    m.start_disk = 0;
    m.internal_attributes = 1;
    m.external_attributes = 0x81A40000;
    m.extra = "EXTRA";
    m.comment = "remark";
    // Offsets in the archive count from the start of the file, prefix included, so these four
    // bytes put the first local header at 4.
    a.prefix = "junk";
    a.members.push_back(m);
    Member second;
    second.name = "b.mtb";
    second.data = text_bytes(100, 5);
    a.members.push_back(second);
    a.comment = "archive comment";
    Built built = build(a);
    ZipReader reader;
    ASSERT_EQ(open_bytes(reader, built.bytes), ZipResult::OK);
    EXPECT_EQ(reader.length, built.bytes.size());
    EXPECT_EQ(reader.disk_number, 0);
    EXPECT_EQ(reader.total_entries, 2);
    EXPECT_EQ(reader.entries_on_disk, 2);
    EXPECT_EQ(reader.directory_offset, built.directory_offset);
    EXPECT_EQ(reader.directory_size, built.directory_size);
    EXPECT_EQ(reader.comment_length, a.comment.size());

    const ZipEntry* e = zip_next_entry(reader);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->version_made, 0x3F);
    EXPECT_EQ(e->host_system, 3);
    EXPECT_EQ(e->version_needed, 20);
    EXPECT_EQ(e->system_needed, 2);
    EXPECT_EQ(e->flags, 0x0808);
    EXPECT_EQ(e->method, 0);
    EXPECT_EQ(e->mod_time, 0x1234);
    EXPECT_EQ(e->mod_date, 0x5678);
    EXPECT_EQ(e->crc, 0xDEADBEEF);
    EXPECT_EQ(e->compressed_size, 9u);
    EXPECT_EQ(e->uncompressed_size, 9u);
    EXPECT_EQ(e->name_length, 12);
    EXPECT_EQ(e->extra_length, 5);
    EXPECT_EQ(e->comment_length, 6);
    EXPECT_EQ(e->start_disk, 0);
    EXPECT_EQ(e->internal_attributes, 1);
    EXPECT_EQ(e->external_attributes, 0x81A40000u);
    EXPECT_EQ(e->local_header_offset, 4u);
    EXPECT_EQ(e->name, "dir/game.mtx");

    // The second header is found only if the variable parts of the first are skipped: 46 fixed
    // bytes, then 12 of name, 5 of extra field and 6 of comment, 69 in all.
    e = zip_next_entry(reader);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, "b.mtb");
    EXPECT_EQ(e->method, 8);
    EXPECT_EQ(e->crc, crc_of(second.data));
    EXPECT_EQ(e->local_header_offset, built.local_offsets[1]);
    EXPECT_EQ(zip_next_entry(reader), nullptr);
    // Asking again after the end gives null again and is no failure.
    EXPECT_EQ(zip_next_entry(reader), nullptr);
    EXPECT_FALSE(reader.failure.pending);
}

// A header whose name runs past the directory ends the listing there; the
// entries before it can still be read.
TEST(ZipListTest, NamePastTheDirectoryEndsTheListing) {
    struct Case {
        const char* what;
        std::function<void(Archive&)> spoil;
    };
    const std::vector<Case> cases = {
        {"name length far past the directory", [](Archive& a) { a.members[2].name_length = 60000; }},
        {"name one byte too long", [](Archive& a) { a.members[2].name_length = uint16_t(a.members[2].name.size() + 1); }},
        {"header cut short by the directory size", [](Archive& a) {
             Built b = build(a);
             // Each header here takes 46 + 5 = 51 bytes, so the directory of 153 bytes shrinks to
             // 153 - 51 + 20 = 122. The third header starts at 102 and has 20 bytes left, fewer
             // than its fixed part.
             a.directory_size = b.directory_size - uint32_t(46 + a.members[2].name.size()) + 20;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Archive a;
        for (const char* name : {"a.mtx", "b.mtx", "c.mtx"}) {
            Member m;
            m.name = name;
            m.data = text_bytes(3000, unsigned(name[0]));
            a.members.push_back(m);
        }
        c.spoil(a);
        std::string bytes = build(a).bytes;
        ZipReader reader;
        // The open succeeds because the directory as a whole lies inside the file; the bad header
        // is met only while listing.
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        auto entries = list_all(reader);
        ASSERT_EQ(entries.size(), 2u);
        expect_failure(reader, "Invalid filename length in directory", ZipUserText::ARCHIVE);
        // Cleared so that the check after the loop can only see a failure left by the reads, not
        // the one from the listing.
        reader.failure = {};
        for (size_t k = 0; k < 2; ++k) {
            std::string out;
            EXPECT_EQ(read_member(reader, entries[k], out), ZipResult::OK);
            EXPECT_EQ(out, a.members[k].data);
        }
        EXPECT_FALSE(reader.failure.pending);
    }
}

TEST(ZipListTest, OddButHarmlessDirectories) {
    {
        SCOPED_TRACE("a name of 65535 bytes");
        Archive a;
        Member m;
        // 65535 is the most the 16-bit length field can hold. The step to the next header is then
        // 46 + 65535 = 65581 bytes, which a sum kept in 16 bits would wrap to 45.
        m.name = std::string(65535, 'n');
        m.data = "x";
        a.members.push_back(m);
        std::string bytes = build(a).bytes;
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        auto entries = list_all(reader);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name_length, 65535);
        EXPECT_EQ(entries[0].name, m.name);
        std::string out;
        EXPECT_EQ(read_member(reader, entries[0], out), ZipResult::OK);
        EXPECT_EQ(out, "x");
    }
    {
        SCOPED_TRACE("65535 entries claimed, one there: the directory size ends the listing");
        Archive a = one_member_archive();
        // The two counts agree, so the disk check passes, and the listing stops where the
        // directory bytes end.
        a.total_entries = a.entries_on_disk = 65535;
        std::string bytes = build(a).bytes;
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(list_all(reader).size(), 1u);
        EXPECT_FALSE(reader.failure.pending);
    }
    {
        SCOPED_TRACE("extra field and comment past the directory end the listing quietly");
        Archive a = one_member_archive();
        a.members[0].comment = std::string(100, 'c');
        Built b = build(a);
        // The entry takes 46 + 8 + 100 = 154 bytes and the directory now ends at 104. Header and
        // name still fit, so the entry is listed; only the step over its comment leads past the
        // end, which counts as the end of the list.
        a.directory_size = b.directory_size - 50;
        std::string bytes = build(a).bytes;
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(list_all(reader).size(), 1u);
        EXPECT_FALSE(reader.failure.pending);
    }
    {
        SCOPED_TRACE("a reader opened again starts afresh");
        std::string bytes = build(one_member_archive()).bytes;
        ZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(list_all(reader).size(), 1u);
        // Opened again without a close in between: the listing has to start at the first entry,
        // not where the last one ended.
        ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
        EXPECT_EQ(list_all(reader).size(), 1u);
        zip_close(reader);
        EXPECT_EQ(zip_next_entry(reader), nullptr);
        EXPECT_TRUE(reader.directory.empty());
    }
}
