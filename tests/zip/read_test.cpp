// Reading members: stored and deflated data equal to what was packed, the
// local header, every read failure with its texts and code, and the inflate
// loop's chunk and spare-byte rules on sizes that are off either way.
#include <functional>

#include "zip_builder.h"

using namespace zt;

namespace {

Member member(const std::string& name, const std::string& data, uint16_t method = 8) {
    Member m;
    m.name = name;
    m.data = data;
    m.method = method;
    return m;
}

// Builds, opens and lists `a`, then reads its first entry into a buffer of
// the entry's size (or `room` bytes when given).
struct FirstRead {
    ZipResult code = ZipResult::OK;
    std::string out;
    ZipFailure failure;
};
// The adjust step runs between the build and the open, when the offsets are known, so it can patch
// the finished bytes or place a fault at a local header. If the archive does not open or has no
// entry, the test is marked failed and the code stays OK, so the messages added here tell the
// cause.
FirstRead read_first(const Archive& a, const SourceFaults& faults = {},
                     std::function<void(Built&, SourceFaults&)> adjust = {}, std::optional<size_t> room = {}) {
    FirstRead r;
    Built built = build(a);
    SourceFaults f = faults;
    if (adjust) adjust(built, f);
    ZipReader reader;
    if (open_bytes(reader, built.bytes, f) != ZipResult::OK) {
        ADD_FAILURE() << "open failed: " << reader.failure.detail;
        return r;
    }
    const ZipEntry* e = zip_next_entry(reader);
    if (e == nullptr) {
        ADD_FAILURE() << "no entry";
        return r;
    }
    // The entry's claimed size decides the allocation unless room is given, so a case with a
    // forged uncompressed size of 4 GiB has to give one.
    std::vector<uint8_t> buffer(room.value_or(e->uncompressed_size));
    r.code = zip_read_entry(reader, *e, buffer);
    r.out.assign(buffer.begin(), buffer.end());
    r.failure = reader.failure;
    return r;
}

}  // namespace

TEST(ZipReadTest, MembersReadBackEqual) {
    Archive a;
    a.prefix = "SFX stub before the archive";
    a.members.push_back(member("stored.mtx", text_bytes(5000, 1), 0));
    a.members.push_back(member("text.mtx", text_bytes(47024, 2)));
    a.members.push_back(member("noise.mtb", random_bytes(100000, 3)));      // several input chunks
    a.members.push_back(member("empty-stored", "", 0));
    a.members.push_back(member("empty-deflated", ""));
    Member odd = member("local-extra.mtx", text_bytes(3000, 4));
    // The start of the data has to come from the lengths in the local header, which has 300 extra
    // bytes and a longer name here. Working from the directory's lengths would land short of the
    // data.
    odd.local_extra = std::string(300, 'e');                               // differs from the directory's
    odd.local_name = "another/name/in/the/local/header.mtx";
    a.members.push_back(odd);
    Member old_fields = member("fields-ignored.mtx", text_bytes(3000, 5), 0);
    old_fields.version_needed = 0x032D;   // version 45, system 3: not looked at when stored
    old_fields.start_disk = 7;
    a.members.push_back(old_fields);
    Member level0 = member("level0.mtx", random_bytes(70000, 6));
    // Level 0 packs without compressing, so the compressed size comes out above the 70000 bytes of
    // the member, and no check may expect it to be the smaller one.
    level0.packed = deflate_raw(level0.data, 0);
    a.members.push_back(level0);

    Built built = build(a);
    ZipReader reader;
    ASSERT_EQ(open_bytes(reader, built.bytes), ZipResult::OK);
    auto entries = list_all(reader);
    ASSERT_EQ(entries.size(), a.members.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(entries[k].name);
        std::string out;
        EXPECT_EQ(read_member(reader, entries[k], out), ZipResult::OK);
        EXPECT_EQ(out, a.members[k].data);
        EXPECT_FALSE(reader.failure.pending);
    }
    // Entries may be read in any order, and again.
    std::string out;
    EXPECT_EQ(read_member(reader, entries[1], out), ZipResult::OK);
    EXPECT_EQ(out, a.members[1].data);

    // A larger destination takes the member at its start.
    std::vector<uint8_t> big(a.members[0].data.size() + 100, 0xAA);
    EXPECT_EQ(zip_read_entry(reader, entries[0], big), ZipResult::OK);
    EXPECT_EQ(std::string(big.begin(), big.begin() + ptrdiff_t(a.members[0].data.size())), a.members[0].data);
    // The 100 bytes beyond the member are spare; the last one keeping its 0xAA shows that the read
    // did not fill the whole buffer.
    EXPECT_EQ(big.back(), 0xAA);
}

// Compressed sizes on and around the input chunk: the last chunk is offered
// with its spare byte whether it is full or holds one byte.
TEST(ZipReadTest, CompressedSizesAroundTheInputChunk) {
    // 5 bytes are a block that holds no data and 6 a block with one byte; the sizes around
    // INFLATE_CHUNK leave the last chunk one byte short, full, or with a single byte. A stored
    // block holds at most 65535 bytes, so 65540 is the largest size one block can reach. The last
    // size, 65546, stands for 65546 - 10 = 65536 bytes of data, one more than a block holds, and
    // so takes two.
    for (size_t packed_size : {size_t(5), size_t(6), INFLATE_CHUNK - 1, INFLATE_CHUNK, INFLATE_CHUNK + 1,
                               2 * INFLATE_CHUNK, 2 * INFLATE_CHUNK + 10, size_t(65540 + 5 + 1)}) {
        SCOPED_TRACE(packed_size);
        // One stored block costs 5 bytes; two cost 10.
        size_t data_size = packed_size <= 65540 ? packed_size - 5 : packed_size - 10;
        Archive a;
        Member m = member("exact.mtx", random_bytes(data_size, unsigned(packed_size)));
        m.packed = deflate_stored_blocks(m.data);
        ASSERT_EQ(m.packed->size(), packed_size);
        a.members.push_back(m);
        FirstRead r = read_first(a);
        EXPECT_EQ(r.code, ZipResult::OK) << r.failure.detail;
        EXPECT_EQ(r.out, m.data);
    }
}

struct ReadCase {
    const char* what;
    std::function<void(Archive&)> make;
    std::function<void(Built&, SourceFaults&)> adjust;   // may be empty
    ZipResult code;
    const char* detail;
    ZipUserText user;
    std::optional<size_t> room = {};
};

TEST(ZipReadTest, EveryReadFailureHasItsTextsAndCode) {
    const std::string text = text_bytes(20000, 9);
    auto deflated = [text](Archive& a) { a.members.push_back(member("game.mtx", text)); };
    auto stored = [text](Archive& a) { a.members.push_back(member("game.mtx", text, 0)); };
    // Members after the directory, behind a prefix, so that a fault at the
    // local header leaves the end record and the directory readable.
    auto placed_late = [](uint16_t method) {
        // The inner function keeps its own copy of the method, because it runs from the table
        // after this call has returned.
        return [method](Archive& a) {
            // The directory comes before the member in the file, and the 2048-byte search window
            // starts inside the 3000 bytes of prefix. A seek fault that begins at the member
            // therefore touches neither the search nor the directory.
            a.prefix = std::string(3000, 'p');
            a.members_after_directory = true;
            a.members.push_back(member("game.mtx", "tiny member", method));
        };
    };
    // Two numbers recur. A local header has 30 fixed bytes and the name game.mtx adds 8, so the
    // data starts 38 bytes after the header's offset. The offset itself stands 42 bytes into a
    // directory entry, where the patches overwrite it.
    const std::vector<ReadCase> cases = {
        {"header cannot be reached", placed_late(8), [](Built& b, SourceFaults& f) { f.seek_error_from = b.local_offsets[0]; },
         ZipResult::IO_ERROR, "Seeking to header", ZipUserText::ARCHIVE},
        {"header cannot be reached (stored)", placed_late(0), [](Built& b, SourceFaults& f) { f.seek_error_from = b.local_offsets[0]; },
         ZipResult::IO_ERROR, "Seeking to header", ZipUserText::ARCHIVE},
        {"data cannot be reached", placed_late(8),
         [](Built& b, SourceFaults& f) { f.seek_error_from = b.local_offsets[0] + 30 + 8; },
         ZipResult::IO_ERROR, "Seeking to compressed data", ZipUserText::ARCHIVE},
        {"data cannot be reached (stored)", placed_late(0),
         [](Built& b, SourceFaults& f) { f.seek_error_from = b.local_offsets[0] + 30 + 8; },
         ZipResult::IO_ERROR, "Seeking to compressed data", ZipUserText::ARCHIVE},
        {"header runs past the end", deflated,
         [](Built& b, SourceFaults&) { patch32(b.bytes, b.directory_offset + 42, uint32_t(b.bytes.size() - 10)); },
         ZipResult::IO_ERROR, "Reading header", ZipUserText::ARCHIVE},
        {"header offset far past the end", stored,
         [](Built& b, SourceFaults&) { patch32(b.bytes, b.directory_offset + 42, 0xFFFFFFFF); },
         ZipResult::IO_ERROR, "Reading header", ZipUserText::ARCHIVE},
        {"stored data runs past the end", [](Archive& a) {
             Member m = member("game.mtx", "short", 0);
             // Both sizes are raised together, since a stored member with differing sizes is
             // refused before its data is looked for; only then does the read run out of file.
             m.compressed_size = m.uncompressed_size = 5000;
             a.members.push_back(m);
         }, {}, ZipResult::IO_ERROR, "Reading compressed data", ZipUserText::ARCHIVE},
        {"stored sizes differ", [](Archive& a) {
             Member m = member("game.mtx", "data", 0);
             m.uncompressed_size = 5;
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Wrong uncompressed size in store compression", ZipUserText::ARCHIVE},
        {"encrypted stored member (12-byte header)", [](Archive& a) {
             Member m = member("game.mtx", "data", 0);
             m.flags = 1;
             // The packed bytes are 12 + 4 = 16 against 4 uncompressed, so the size check turns
             // the member down; the reported failure says nothing of the encryption.
             m.packed = random_bytes(12, 1) + "data";
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Wrong uncompressed size in store compression", ZipUserText::ARCHIVE},
        {"version 45", [text](Archive& a) { Member m = member("game.mtx", text); m.version_needed = 45; a.members.push_back(m); },
         {}, ZipResult::UNSUPPORTED, "Version too new", ZipUserText::FORMAT},
        {"version 21", [text](Archive& a) { Member m = member("game.mtx", text); m.version_needed = 21; a.members.push_back(m); },
         {}, ZipResult::UNSUPPORTED, "Version too new", ZipUserText::FORMAT},
        {"system 3", [text](Archive& a) { Member m = member("game.mtx", text); m.version_needed = 0x0314; a.members.push_back(m); },
         {}, ZipResult::UNSUPPORTED, "OS not supported", ZipUserText::FORMAT},
        {"member on another disk", [text](Archive& a) { Member m = member("game.mtx", text); m.start_disk = 1; a.members.push_back(m); },
         {}, ZipResult::UNSUPPORTED, "Cannot span disks", ZipUserText::FORMAT},
        {"method 12", [text](Archive& a) { a.members.push_back(member("game.mtx", text, 12)); },
         {}, ZipResult::UNSUPPORTED, "Compression method unsupported", ZipUserText::FORMAT},
        {"method 9", [text](Archive& a) { a.members.push_back(member("game.mtx", text, 9)); },
         {}, ZipResult::UNSUPPORTED, "Compression method unsupported", ZipUserText::FORMAT},
        {"uncompressed size understated", [text](Archive& a) {
             Member m = member("game.mtx", text);
             // The buffer is made for 19999 bytes and is full before the stream has delivered its
             // last byte.
             m.uncompressed_size = uint32_t(text.size() - 1);
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"uncompressed size overstated", [text](Archive& a) {
             Member m = member("game.mtx", text);
             m.uncompressed_size = uint32_t(text.size() + 1);
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"compressed size overstated by a chunk: the stream ends with bytes unread", [text](Archive& a) {
             Member m = member("game.mtx", text);
             // A whole chunk more takes the claim into a further chunk, wherever the stream ends
             // in its own.
             m.compressed_size = uint32_t(deflate_raw(text).size() + INFLATE_CHUNK);
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"compressed size understated: the input ends before the stream", [text](Archive& a) {
             Member m = member("game.mtx", text);
             m.compressed_size = uint32_t(deflate_raw(text).size() - 8);
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"compressed size 0", [text](Archive& a) { Member m = member("game.mtx", text); m.compressed_size = 0; a.members.push_back(m); },
         {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"compressed size 0 for an empty member", [](Archive& a) { Member m = member("empty.mtx", ""); m.packed = ""; a.members.push_back(m); },
         {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"compressed size claims 4 GiB", [text](Archive& a) { Member m = member("game.mtx", text); m.compressed_size = 0xFFFFFFFF; a.members.push_back(m); },
         {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"data that is not deflate", [](Archive& a) {
             Member m = member("game.mtx", "anything");
             m.packed = std::string("\xFF\xFF\xFF\xFF", 4) + random_bytes(200, 4);
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"encrypted deflated member", [](Archive& a) {
             Member m = member("game.mtx", text_bytes(5000, 3));
             m.flags = 1;
             // Random bytes imitate ciphertext. Fixed bytes lead them, since a purely random start
             // could pass for a valid block and make the outcome depend on the seed.
             m.packed = std::string("\x07\xFF\xFF\xFF", 4) + random_bytes(3000, 5);   // a reserved block type
             a.members.push_back(m);
         }, {}, ZipResult::CORRUPT, "Inflating compressed data", ZipUserText::ARCHIVE},
        {"destination smaller than the member (stored)", stored, {},
         ZipResult::DESTINATION_TOO_SMALL, "Destination smaller than uncompressed size", ZipUserText::ARCHIVE, size_t(100)},
        {"destination smaller than the member (deflated)", deflated, {},
         ZipResult::DESTINATION_TOO_SMALL, "Destination smaller than uncompressed size", ZipUserText::ARCHIVE, size_t(19999)},
        {"4 GiB member, small destination (stored)", [](Archive& a) {
             Member m = member("big.mtx", "x", 0);
             // The sizes agree, so the store check has nothing to refuse and the destination is
             // what fails. The room of 47024 bytes keeps read_first from allocating the claimed 4
             // GiB.
             m.compressed_size = m.uncompressed_size = 0xFFFFFFFF;
             a.members.push_back(m);
         }, {}, ZipResult::DESTINATION_TOO_SMALL, "Destination smaller than uncompressed size", ZipUserText::ARCHIVE, size_t(47024)},
        {"4 GiB member, small destination (deflated)", [text](Archive& a) {
             Member m = member("big.mtx", text);
             m.uncompressed_size = 0xFFFFFFFF;
             a.members.push_back(m);
         }, {}, ZipResult::DESTINATION_TOO_SMALL, "Destination smaller than uncompressed size", ZipUserText::ARCHIVE, size_t(47024)},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Archive a;
        c.make(a);
        FirstRead r = read_first(a, {}, c.adjust, c.room);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.failure.pending);
        EXPECT_EQ(r.failure.detail, c.detail);
        EXPECT_STREQ(user_text_name(r.failure.user), user_text_name(c.user));
    }
}

// What counts is that every compressed byte was read, not that inflate
// took it: a size overstated by less than what is left of the last chunk
// still reads the member, while one that reaches into a further chunk
// leaves bytes unread when the stream ends.
TEST(ZipReadTest, OverstatedCompressedSizeWithinTheLastChunk) {
    Archive a;
    Member m = member("game.mtx", text_bytes(20000, 9));
    // The 20 extra bytes exist in the file, as the directory follows the member, so the chunk is
    // read without error and inflate simply stops before them.
    m.compressed_size = uint32_t(deflate_raw(m.data).size() + 20);
    a.members.push_back(m);
    FirstRead r = read_first(a);
    EXPECT_EQ(r.code, ZipResult::OK);
    EXPECT_EQ(r.out, m.data);

    Member chunked = member("noise.mtx", random_bytes(40000, 2));
    chunked.packed = deflate_stored_blocks(chunked.data);
    // The block packs 40000 bytes into 40005 and the claim is 40006. The byte too many is the
    // first of the next member's local header.
    chunked.compressed_size = uint32_t(chunked.packed->size() + 1);
    a.members = {chunked, member("b.mtx", "next member")};
    r = read_first(a);
    EXPECT_EQ(r.code, ZipResult::OK);
    EXPECT_EQ(r.out, chunked.data);

    // Now the claim ends one byte into a third chunk, which has not been read when the stream
    // ends.
    a.members[0].compressed_size = uint32_t(2 * INFLATE_CHUNK + 1);
    r = read_first(a);
    EXPECT_EQ(r.code, ZipResult::CORRUPT);
    EXPECT_EQ(r.failure.detail, "Inflating compressed data");
}

// The checks on version, system and disk come first for a deflated member;
// the stored size check comes before the data is looked for.
TEST(ZipReadTest, OrderOfTheChecks) {
    Archive a;
    Member m = member("game.mtx", text_bytes(3000, 1));
    // 0x032D is system 3 in the high byte and version 45 in the low one. Together with the disk
    // number and the local header offset patched past the end the member has four faults, and the
    // version is the one reported.
    m.version_needed = 0x032D;
    m.start_disk = 4;
    a.members.push_back(m);
    FirstRead r = read_first(a, {}, [](Built& b, SourceFaults&) { patch32(b.bytes, b.directory_offset + 42, 0xFFFFFFF0); });
    EXPECT_EQ(r.failure.detail, "Version too new");
    // 0x0314 lowers the version to 20, which is accepted, and leaves system 3. The wrong disk is
    // still there, so the system check has to come before the disk check.
    a.members[0].version_needed = 0x0314;
    r = read_first(a);
    EXPECT_EQ(r.failure.detail, "OS not supported");

    Archive s;
    Member bad = member("game.mtx", "abc", 0);
    // The stored sizes are 4 and 3, and the header offset lies past the end as well. A reader that
    // went to the header first would report Reading header instead.
    bad.compressed_size = 4;
    s.members.push_back(bad);
    r = read_first(s, {}, [](Built& b, SourceFaults&) { patch32(b.bytes, b.directory_offset + 42, 0xFFFFFFF0); });
    EXPECT_EQ(r.failure.detail, "Wrong uncompressed size in store compression");
}

TEST(ZipReadTest, ClosedReaderFailsQuietly) {
    Archive a;
    a.members.push_back(member("game.mtx", "data", 0));
    std::string bytes = build(a).bytes;
    ZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
    // Copied, so that the entry can still be passed once the reader is closed.
    ZipEntry entry = *zip_next_entry(reader);
    zip_close(reader);
    // Four bytes are room enough, so the closed reader is the only reason to fail.
    std::vector<uint8_t> out(4);
    EXPECT_EQ(zip_read_entry(reader, entry, out), ZipResult::IO_ERROR);
    EXPECT_FALSE(reader.failure.pending);
}

// Entries that all point at one member: inflate is given at most twice the
// archive's size and 64 KiB more in one pass. The first entry past that is
// reported as damaged without being inflated, later ones are refused with
// nothing pending, and an entry that still fits is read as before.
TEST(ZipReadTest, InflateBudgetOfOnePass) {
    Archive a;
    a.members.push_back(member("a.mtx", random_bytes(40000, 7)));
    const uint32_t shared = uint32_t(deflate_raw(a.members[0].data).size());
    for (int k = 0; k < 6; ++k) {
        Member again = member("b" + std::to_string(k) + ".mtx", a.members[0].data);
        // The entry has no bytes of its own: its claimed size and offset 0 lead to the first
        // member, whose header stands at the start of the file. That keeps the file small while
        // each such entry asks for a full read.
        again.packed = "";
        again.compressed_size = shared;
        again.local_offset = 0;
        a.members.push_back(again);
    }
    a.members.push_back(member("last.mtx", text_bytes(3000, 8)));
    const std::string bytes = build(a).bytes;
    // The random bytes hardly compress, so the file is a little over 40000 bytes and the budget
    // about 150000: enough for three reads of about 40000 and a small rest, not for a fourth.
    const uint64_t budget = 2 * bytes.size() + 65536;
    ASSERT_EQ(budget / shared, 3u);   // the archive is made for three reads of the member

    ZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
    const std::vector<ZipEntry> entries = list_all(reader);
    ASSERT_EQ(entries.size(), 8u);
    for (size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(entries[k].name);
        // Cleared for each entry, so that the failure expected of entry 3 cannot be taken for one
        // left by the entries after it.
        reader.failure = {};
        std::string out;
        const ZipResult code = read_member(reader, entries[k], out);
        // Entries 0 to 2 take the three reads, entry 3 is the first to go over and 4 to 6 are
        // refused. Entry 7 is small enough for what is left, so a refusal does not end the pass.
        if (k < 3 || k == 7) {
            EXPECT_EQ(code, ZipResult::OK) << reader.failure.detail;
            EXPECT_EQ(out, a.members[k].data);
        } else if (k == 3) {
            EXPECT_EQ(code, ZipResult::CORRUPT);
            EXPECT_TRUE(reader.failure.pending);
            EXPECT_EQ(reader.failure.detail, "Inflating compressed data");
            EXPECT_EQ(reader.failure.user, ZipUserText::ARCHIVE);
        } else {
            EXPECT_EQ(code, ZipResult::OVER_BUDGET);
            EXPECT_FALSE(reader.failure.pending);
        }
    }
    // Entries 3 to 6 add nothing to the count.
    EXPECT_EQ(reader.inflate_given, 3 * uint64_t(shared) + entries[7].compressed_size);
    zip_close(reader);
}

// A member whose compressed size claims more than the file holds is charged
// only what lies from its data to the end of the file: it fails as it
// always did, and the members after it are read.
TEST(ZipReadTest, InflateBudgetChargesNoMoreThanTheFileHolds) {
    Archive a;
    Member liar = member("liar.mtx", text_bytes(20000, 1));
    liar.compressed_size = 0xFFFFFFF0;
    a.members = {liar, member("b.mtx", random_bytes(30000, 2)), member("c.mtx", random_bytes(30000, 3))};
    const std::string bytes = build(a).bytes;
    ZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), ZipResult::OK);
    const std::vector<ZipEntry> entries = list_all(reader);
    std::string out;
    EXPECT_EQ(read_member(reader, entries[0], out), ZipResult::CORRUPT);
    EXPECT_EQ(reader.failure.detail, "Inflating compressed data");
    // The data starts after 30 header bytes and the 8 of the name, so the charge is the file's
    // size less 38, not the claimed 4 GiB.
    EXPECT_EQ(reader.inflate_given, bytes.size() - 30 - liar.name.size());
    // The budget is twice the file's size and 64 KiB more. The first read took less than one file
    // size, so the two members of 30000 bytes still fit; had the claim been charged in full, both
    // would be refused.
    for (size_t k = 1; k < 3; ++k) {
        reader.failure = {};
        EXPECT_EQ(read_member(reader, entries[k], out), ZipResult::OK) << reader.failure.detail;
        EXPECT_EQ(out, a.members[k].data);
    }
    zip_close(reader);
}
