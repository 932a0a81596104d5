// The 7z reader on archives from the test writer and on a small archive
// made by a real archiver (solid.7z: a directory, an empty file and three
// images in one LZMA2 folder, packed header): listing, extraction, the pass
// and its budget, and damaged or hostile input of every kind, each of which
// must end in a result.
#include <gtest/gtest.h>

#include <map>

#include "platform/test_seams.h"
#include "sevenzip/sevenzip.h"
#include "support/lumo_test.h"
#include "support/sevenzip_writer.h"

using namespace szw;

namespace {

// Opens bytes held by the caller (they must outlive the reader).
SevenZipResult open_bytes(SevenZipReader& reader, const std::string& bytes, const SourceFaults& faults = {}) {
    return sevenzip_open_source(reader,
                                memory_byte_source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), faults),
                                "test.7z");
}

// Every member extracted in one pass, in order: the bytes of each that
// decoded, or the result and detail of each that did not.
std::vector<std::string> extract_all(SevenZipReader& reader, size_t capacity = 1 << 20) {
    // Every member is asked for, directories and empty files too, and each has to answer with a
    // result. One buffer serves them all, so a member larger than `capacity` shows up as an error
    // string and the loop goes on to the next.
    std::vector<size_t> wanted;
    for (size_t i = 0; i < reader.members.size(); ++i) wanted.push_back(i);
    SevenZipPass pass;
    sevenzip_pass_start(pass, reader, wanted);
    std::vector<std::string> out;
    std::vector<uint8_t> buffer(capacity);
    for (size_t i = 0; i < reader.members.size(); ++i) {
        size_t produced = 0;
        SevenZipResult r = sevenzip_extract(pass, i, buffer, produced);
        // The number in the error string is the enumerator's value, so the expectations below
        // depend on the order of SevenZipResult: 2 is a read error, 3 corrupt, 4 unsupported, 5
        // encrypted and 8 too large. The detail is copied at once because the reader holds a
        // single one.
        if (r == SevenZipResult::OK)
            out.emplace_back(reinterpret_cast<const char*>(buffer.data()), produced);
        else
            out.push_back("error " + std::to_string(int(r)) + ": " + reader.detail);
    }
    return out;
}

std::string fixture(const char* name) { return read_file(fs::path(LUMO_SOURCE_DIR) / "tests/sevenzip" / name); }

// Deterministic filler: the same length and seed give the same bytes, and a shorter text is the
// start of a longer one with that seed. The index comes from the upper half of x because the low
// bits of such a generator repeat after a few steps. The alphabet has 19 characters, so a change
// to it must also change the modulus.
std::string text(size_t n, unsigned seed) {
    std::string s;
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += "LOAD RUN PRINT MTX\n"[(x >> 16) % 19];
    }
    return s;
}

// Three different lengths, so that a member cut at the wrong place or taken from the wrong stream
// cannot pass for another. The budget test counts in these sizes: A and B together are 7,500
// bytes, all three 54,524.
const std::string A = text(3000, 1), B = text(4500, 2), C = text(47024, 3);

}  // namespace

TEST(SevenZipReader, RealArchiveIsListedAndDecoded) {
    const std::string bytes = fixture("solid.7z");
    SevenZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK) << reader.detail;
    struct Want {
        const char* name;
        uint64_t size;
        uint32_t crc;
        bool directory, empty;
    };
    // The directory and the empty file have no stream, hence no CRC, and both count as empty. Only
    // `directory` tells them apart.
    const Want want[] = {{"dir", 0, 0, true, true},
                         {"empty.mtx", 0, 0, false, true},
                         {"game0.mtx", 3000, 0xc1ad6ea1, false, false},
                         {"game1.mtx", 4000, 0x9b24ad1a, false, false},
                         {"game2.mtx", 3500, 0x72701c4a, false, false}};
    ASSERT_EQ(reader.members.size(), std::size(want));
    std::vector<std::string> data = extract_all(reader);
    for (size_t i = 0; i < std::size(want); ++i) {
        const SevenZipMember& m = reader.members[i];
        EXPECT_EQ(m.name, want[i].name);
        EXPECT_EQ(m.size, want[i].size) << m.name;
        EXPECT_EQ(m.has_crc, !want[i].empty) << m.name;
        EXPECT_EQ(m.crc, want[i].crc) << m.name;
        EXPECT_EQ(m.directory, want[i].directory) << m.name;
        EXPECT_EQ(m.empty, want[i].empty) << m.name;
        EXPECT_EQ(m.decodable(), !want[i].empty) << m.name;
        // A member that failed to decode has its error string in data[i], so the message shows the
        // cause beside the wrong size.
        EXPECT_EQ(data[i].size(), want[i].size) << m.name << ": " << data[i];
        // This holds for the two members without data as well, since the CRC-32 of no bytes is 0.
        EXPECT_EQ(crc32_of(data[i]), want[i].crc) << m.name;
    }
}

// The same five members in five layouts must read back alike. Only a.mtx, b.mtx and c.mtx own a
// stream, so the reader has to skip "sub" and "e.mtx" when it hands out sizes and CRCs in order.
TEST(SevenZipReader, WriterArchivesRoundTrip) {
    const std::vector<Entry> entries = {{"a.mtx"}, {"sub", false}, {"b.mtx"}, {"e.mtx", false, true}, {"c.mtx"}};
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"stored, plain header", archive({copy_folder({A, B, C})}, entries)},
        {"LZMA2, plain header", archive({lzma2_folder({A, B, C})}, entries)},
        {"LZMA2, packed header", encoded_archive({lzma2_folder({A, B, C})}, entries)},
        {"stored header", encoded_archive({lzma2_folder({A, B, C})}, entries, false)},
        {"one folder each", archive({lzma2_folder({A}), copy_folder({B}), lzma2_folder({C}, 0)}, entries)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SevenZipReader reader;
        ASSERT_EQ(open_bytes(reader, c.bytes), SevenZipResult::OK) << reader.detail;
        ASSERT_EQ(reader.members.size(), 5u);
        EXPECT_EQ(reader.members[1].name, "sub");
        EXPECT_TRUE(reader.members[1].directory);
        EXPECT_TRUE(reader.members[3].empty);
        EXPECT_FALSE(reader.members[3].directory);
        // The fifth member owns the third stream. A reader that counted streams by member index
        // would be off by two here.
        EXPECT_EQ(reader.members[4].crc, crc32_of(C));
        EXPECT_EQ(extract_all(reader), (std::vector<std::string>{A, "", B, "", C}));
    }
}

TEST(SevenZipReader, NamesAttributesAndFlags) {
    // A directory attribute marks a directory even with a stream; names
    // are UTF-16, with unpaired surrogates shown as U+FFFD.
    std::vector<Entry> entries = {{"d.mtx", true, false, 0x10}, {"u.mtx", true, false, 0x20},
                                  {"x.mtx", true, false, 0x8000 | (040755u << 16)}};
    std::string bytes = archive({copy_folder({A, B, C})}, entries);
    SevenZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK) << reader.detail;
    // 0x10 is the Windows directory attribute and 0x20 the archive bit. 0x8000 says that the upper
    // 16 bits hold a Unix mode, and 040755 is the mode of a directory.
    EXPECT_TRUE(reader.members[0].directory);
    EXPECT_FALSE(reader.members[1].directory);
    EXPECT_TRUE(reader.members[2].directory);

    // The first byte, 0, says the names are stored inline. Then come little-endian UTF-16 units:
    // 00E9, the pair D83D DE00, which is U+1F600, a lone high surrogate D800, "z" and the
    // terminator. The second name is a lone low surrogate DC00. The lengths are given because the
    // literals contain zero bytes, which would otherwise end them.
    std::string names = std::string("\0", 1) + std::string("\xE9\x00\x3D\xD8\x00\xDE\x00\xD8z\x00\x00\x00", 12) +
                        std::string("\x00\xDC\x00\x00", 4);
    // A header spelled by hand: 01 opens it, 04 the streams, 05 the file list with two files, and
    // 11 the names with their length in bytes. The two zeros at the end close the file properties
    // and the header.
    std::string h = "\x01\x04" + streams_info({copy_folder({A, B})}) + "\x05\x02\x11" + number(names.size()) + names +
                    std::string(2, '\0');
    std::string raw = archive(A + B, h);
    ASSERT_EQ(open_bytes(reader, raw), SevenZipResult::OK) << reader.detail;
    // The lone D800 turns into one U+FFFD and must not swallow the "z" that follows it.
    EXPECT_EQ(reader.members[0].name, "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDz");
    EXPECT_EQ(reader.members[1].name, "\xEF\xBF\xBD");
}

TEST(SevenZipReader, UnsupportedAndEncryptedFoldersLeaveTheOthersReadable) {
    // copy_folder supplies sizes, CRCs and packed bytes, and only the coder description is
    // replaced. 03 04 01 is the id of PPMd, followed by its five property bytes. The leading 01 is
    // the number of coders.
    Folder ppmd = copy_folder({A});
    ppmd.coders = "\x01" + coder("\x03\x04\x01", std::string("\x06\x00\x00\x00\x01", 5));
    // 06 F1 07 01 is the id of 7z's AES-256 coder. It must be reported as encrypted and not merely
    // as unsupported, so that a caller can tell the two apart.
    Folder aes = copy_folder({B});
    aes.coders = "\x01" + coder("\x06\xF1\x07\x01", "\x01\x02");
    Folder chain = copy_folder({A});   // two coders bound into one chain
    // 03 03 01 03 is the x86 branch filter. The last two bytes bind input 0 to output 1, so the
    // filter reads what LZMA2 produces.
    chain.coders = "\x02" + coder("\x03\x03\x01\x03") + coder(LZMA2_ID, "\x10") + std::string("\x00\x01", 2);
    // The header stores an unpacked size for each coder, so the second coder needs one more.
    // Without it the sizes would run out of step with the folders that follow.
    chain.more_unpack_sizes = {A.size()};
    std::string bytes = archive({ppmd, aes, chain, lzma2_folder({C})}, {{"p.mtx"}, {"a.mtx"}, {"c.mtx"}, {"ok.mtx"}});
    SevenZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK) << reader.detail;
    EXPECT_EQ(reader.members[0].method, SevenZipMethod::UNSUPPORTED);
    EXPECT_EQ(reader.members[1].method, SevenZipMethod::ENCRYPTED);
    EXPECT_EQ(reader.members[2].method, SevenZipMethod::UNSUPPORTED);
    EXPECT_EQ(reader.members[2].size, A.size());
    // Each refusal stays with its own folder: the pass goes on, and the fourth member still
    // decodes in full.
    EXPECT_EQ(extract_all(reader), (std::vector<std::string>{"error 4: Method unsupported", "error 5: Encrypted member",
                                                              "error 4: Method unsupported", C}));

    // An encrypted packed header: nothing is listed.
    std::string plain = header({}, {});
    Folder h = copy_folder({plain});
    h.coders = "\x01" + coder("\x06\xF1\x07\x01", "\x01\x02");
    // 17 marks a packed header: what follows describes the folder that holds the real header, here
    // one that cannot be decoded without a password.
    std::string encrypted = archive(h.packed, "\x17" + streams_info({h}));
    // The reader still holds four members from the opening above, so the empty list checked below
    // also shows that a failed opening drops the earlier listing.
    EXPECT_EQ(open_bytes(reader, encrypted), SevenZipResult::ENCRYPTED_HEADER);
    EXPECT_EQ(reader.detail, "Encrypted header");
    EXPECT_TRUE(reader.members.empty());
}

TEST(SevenZipReader, BufferAndSourceFailures) {
    std::string bytes = archive({lzma2_folder({A, B})}, {{"a.mtx"}, {"b.mtx"}});
    SevenZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
    SevenZipPass pass;
    sevenzip_pass_start(pass, reader, {0, 1});
    // One byte short of B, the smallest shortfall there is.
    std::vector<uint8_t> small(B.size() - 1);
    // A value other than 0, so that the check below proves the call resets it on failure.
    size_t produced = 7;
    EXPECT_EQ(sevenzip_extract(pass, 1, small, produced), SevenZipResult::TOO_LARGE);
    EXPECT_EQ(reader.detail, "Member larger than the buffer");
    EXPECT_EQ(produced, 0u);

    // A read error in the packed data, with the header placed before it,
    // and one in the header.
    const std::string long_one = text(150000, 4);
    const Folder f = lzma2_folder({A, long_one});
    std::string h = header({f}, {{"a.mtx"}, {"b.mtx"}});
    // The third argument of header() moves the folder's packed data forward by the length of the
    // header, which archive() puts first here. This works only while the second header is as long
    // as the first, since h.size() was measured on the one without the offset.
    std::string first = archive("", header({f}, {{"a.mtx"}, {"b.mtx"}}, h.size())) + f.packed;
    SourceFaults faults;
    // The last ten bytes of the file cannot be read. They belong to the 150,000-byte member, far
    // behind A, so A decodes before the failing read is reached and only the second member is
    // lost.
    faults.read_error_from = first.size() - 10;
    ASSERT_EQ(open_bytes(reader, first, faults), SevenZipResult::OK) << reader.detail;
    // EXPECT_TRUE on the comparison prints neither side on failure, where EXPECT_EQ would print
    // both lists with their long members.
    EXPECT_TRUE(extract_all(reader) == (std::vector<std::string>{A, "error 2: Reading packed data"}));
    // In this archive the header comes last, so an error five bytes before the end hits the header
    // and the opening itself fails.
    faults.read_error_from = bytes.size() - 5;
    EXPECT_EQ(open_bytes(reader, bytes, faults), SevenZipResult::READ_ERROR);
    EXPECT_EQ(reader.detail, "Reading header");
    // The read error has to go first, or it could be the one that is reported.
    faults = {};
    faults.size_unknown = true;
    EXPECT_EQ(open_bytes(reader, bytes, faults), SevenZipResult::READ_ERROR);
    EXPECT_EQ(reader.detail, "Reading archive size");
    EXPECT_EQ(sevenzip_open(reader, "/no/such/archive.7z"), SevenZipResult::READ_ERROR);
}

TEST(SevenZipReader, PassDecodesASolidFolderOnceAndOnlyAsFarAsAsked) {
    std::string bytes = archive({lzma2_folder({A, B, C})}, {{"a.mtx"}, {"b.mtx"}, {"c.mtx"}});
    SevenZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
    const uint64_t budget = reader.budget_left;
    // An archive this small gets the lowest budget there is.
    EXPECT_EQ(budget, SEVENZIP_OUTPUT_BUDGET_MIN);
    SevenZipPass pass;
    sevenzip_pass_start(pass, reader, {1, 2});
    std::vector<uint8_t> buffer(C.size());
    size_t produced = 0;
    ASSERT_EQ(sevenzip_extract(pass, 1, buffer, produced), SevenZipResult::OK);
    // B lies behind A in the same folder, so A is decoded and thrown away on the way: 3,000 +
    // 4,500 = 7,500 bytes are charged, though only B was asked for.
    EXPECT_EQ(budget - reader.budget_left, A.size() + B.size());   // through B's end, no further
    ASSERT_EQ(sevenzip_extract(pass, 2, buffer, produced), SevenZipResult::OK);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + long(produced)), C);
    // Only C's own 47,024 bytes are added, for 54,524 in all: the pass carried on from B's end and
    // did not start the folder again.
    EXPECT_EQ(budget - reader.budget_left, A.size() + B.size() + C.size());
    // Going back decodes the folder again from its start.
    ASSERT_EQ(sevenzip_extract(pass, 0, buffer, produced), SevenZipResult::OK);
    // Member 0 was not in the list given to sevenzip_pass_start, and it can still be extracted.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + long(produced)), A);
    // The restart charges A a second time: 2 * 3,000 + 4,500 + 47,024 = 57,524. Output decoded
    // twice counts twice.
    EXPECT_EQ(budget - reader.budget_left, 2 * A.size() + B.size() + C.size());
}

TEST(SevenZipReader, DamageInALaterMemberLeavesTheEarlierOnesReadableInAnyOrder) {
    Folder f = lzma2_folder({A, B});
    // The stream is put together by hand so that the place of B's chunk is known. A raw chunk is a
    // control byte, two size bytes and the data, so once A's end marker is popped, B's chunk
    // begins at A.size() + 3 = 3,003.
    f.packed = lzma2_raw(A);
    f.packed.pop_back();
    f.packed += lzma2_raw(B);
    f.packed[A.size() + 3] = 0x05;   // B's chunk opens with a control byte that means nothing
    std::string bytes = archive({f}, {{"a.mtx"}, {"b.mtx"}});
    SevenZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
    SevenZipPass pass;
    sevenzip_pass_start(pass, reader, {0, 1});
    std::vector<uint8_t> buffer(B.size());
    size_t produced = 0;
    // B is asked for first, so the pass runs into the damage before it has delivered anything.
    EXPECT_EQ(sevenzip_extract(pass, 1, buffer, produced), SevenZipResult::CORRUPT);
    EXPECT_EQ(reader.detail, "Bad LZMA2 control byte");
    // The failure must not stick to the folder: the pass starts it again and stops at A's end,
    // short of the bad byte.
    ASSERT_EQ(sevenzip_extract(pass, 0, buffer, produced), SevenZipResult::OK) << reader.detail;
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + long(produced)), A);
    // Going on from A's end meets the same byte and must give the same result as the first time.
    EXPECT_EQ(sevenzip_extract(pass, 1, buffer, produced), SevenZipResult::CORRUPT);
}

// LZMA2 chunks of 2 MiB of zeros each, taken from a real archiver: an
// opening chunk that resets everything and one that keeps all state, which
// can follow itself any number of times.
std::string zero_stream(size_t repeats) {
    const std::string chunks = fixture("zeros_chunks.bin");
    // The opening chunk takes the first 370 bytes of the fixture and the repeatable one the rest.
    const std::string first = chunks.substr(0, 370), again = chunks.substr(370);
    std::string s = first;
    for (size_t i = 0; i < repeats; ++i) s += again;
    // A zero control byte ends an LZMA2 stream.
    return s + '\0';
}
// Unpacked bytes of the opening chunk and of each repeat. They must agree with the fixture,
// because zero_bomb derives the folder's declared size and the places of its members from them.
constexpr uint64_t ZERO_FIRST = 2095003, ZERO_AGAIN = 2095002;

// A folder of `repeats` zero chunks holding a lead-in of `lead` bytes, an
// image, filler, and an image at the very end.
std::string zero_bomb(size_t repeats, uint64_t lead, uint8_t dictionary_property) {
    Folder bomb;
    bomb.coders = "\x01" + coder(LZMA2_ID, std::string(1, char(dictionary_property)));
    bomb.packed = zero_stream(repeats);
    bomb.unpack_size = ZERO_FIRST + repeats * ZERO_AGAIN;
    // The filler takes whatever is left, so the four sizes add up to the folder exactly. The
    // subtraction is unsigned: `lead` plus 7,000 must not exceed the unpacked size, or the filler
    // wraps to a huge number.
    bomb.sizes = {lead, 3000, bomb.unpack_size - lead - 3000 - 4000, 4000};
    // The lead-in and the filler carry 0 and not their real CRC. The tests extract only the two
    // images, whose CRCs are right.
    bomb.crcs = {0, crc32_of(std::string(3000, '\0')), 0, crc32_of(std::string(4000, '\0'))};
    return archive({bomb}, {{"lead"}, {"early.mtx"}, {"rest"}, {"late.mtx"}});
}

TEST(SevenZipReader, OutputAndDictionaryBudgets) {
    // 3,400 chunks claim 7 GB from under 1 MiB: the member at the end is
    // past the budget and is refused before anything is decoded; a member
    // within it decodes.
    std::string bytes = zero_bomb(3400, 8 * ZERO_AGAIN, 24);
    ASSERT_LT(bytes.size(), size_t(1) << 20);
    SevenZipReader reader;
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK) << reader.detail;
    SevenZipPass pass;
    // The early image ends at 8 * 2,095,002 + 3,000 = 16,763,016 bytes, the late one at 2,095,003
    // + 3,400 * 2,095,002 = 7,125,101,803.
    sevenzip_pass_start(pass, reader, {1, 3});
    // Filled with 0xAA, so that the zeros compared below must have been written by the decoder.
    std::vector<uint8_t> buffer(47024, 0xAA);
    size_t produced = 0;
    ASSERT_EQ(sevenzip_extract(pass, 1, buffer, produced), SevenZipResult::OK) << reader.detail;
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3000), std::string(3000, '\0'));
    const uint64_t left = reader.budget_left;
    EXPECT_EQ(sevenzip_extract(pass, 3, buffer, produced), SevenZipResult::OVER_BUDGET);
    EXPECT_EQ(reader.detail, "Output budget exceeded");
    // An unchanged budget shows that the refusal came from the declared sizes, before any output
    // was produced.
    EXPECT_EQ(reader.budget_left, left);

    // A declared dictionary of 64 MiB: a member ending past 16 MiB of
    // output would need more than the largest dictionary allowed, one
    // ending before it gets one as large as its end.
    bytes = zero_bomb(20, 9 * ZERO_AGAIN, 28);
    // The member ends at 9 * 2,095,002 + 3,000 = 18,858,018 bytes, past the 16,777,216 of 16 MiB.
    // A match could reach back further than the largest dictionary allowed, so it is refused.
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
    sevenzip_pass_start(pass, reader, {1});
    EXPECT_EQ(sevenzip_extract(pass, 1, buffer, produced), SevenZipResult::OVER_BUDGET);
    EXPECT_EQ(reader.detail, "Dictionary over 16 MiB");
    // Here the end is 7 * 2,095,002 + 3,000 = 14,668,014 bytes, which fits. Assigning to `bytes`
    // may free the buffer the open reader still points into, so the reader and the pass must not
    // be used until they are opened and started again.
    bytes = zero_bomb(20, 7 * ZERO_AGAIN, 28);
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
    sevenzip_pass_start(pass, reader, {1});
    EXPECT_EQ(sevenzip_extract(pass, 1, buffer, produced), SevenZipResult::OK) << reader.detail;
}

TEST(SevenZipReader, DeclaredSizesOfFourGibibytesAllocateNothing) {
    // Folders and dictionaries that claim 4 GiB around a small member: the
    // member decodes, the claim costs nothing.
    struct Case {
        std::string coders;
    } cases[] = {
        {"\x01" + coder(LZMA2_ID, "\x28")},   // 40: 4 GiB - 1
        {"\x01" + coder(LZMA2_ID, "\x27")},
        {"\x01" + coder(LZMA2_ID, std::string(1, '\0'))},   // 4 KiB
    };
    for (const Case& c : cases) {
        Folder f = lzma2_folder({A});
        // An LZMA2 property p below 40 declares (2 | (p & 1)) << (p / 2 + 11) bytes: 39 gives 3 <<
        // 30, which is 3 GiB, and 0 gives 2 << 11, which is 4 KiB.
        f.coders = c.coders;
        f.packed.pop_back();   // the stream goes on past the member
        f.packed += lzma2_raw(B).substr(0, 1000);
        // The first of the 1,000 added bytes is the control byte of B's chunk. 02 is a raw chunk
        // that keeps the dictionary, so the stream goes on validly after A, though the chunk's
        // data is cut short.
        f.packed[f.packed.size() - 1000] = 0x02;
        // Both sizes add up to the 4 GiB declared for the folder, so the header is consistent and
        // the archive opens.
        f.sizes = {A.size(), (uint64_t(1) << 32) - A.size()};
        f.unpack_size = uint64_t(1) << 32;
        f.crcs.push_back(0);
        std::string bytes = archive({f}, {{"a.mtx"}, {"huge"}});
        SevenZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK) << reader.detail;
        EXPECT_EQ(reader.members[1].size, (uint64_t(1) << 32) - A.size());
        std::vector<std::string> got = extract_all(reader);
        EXPECT_EQ(got[0], A);
        // The buffer of 1 MiB is compared with the declared size first. Had decoding been tried,
        // the cut chunk would have given a different error.
        EXPECT_EQ(got[1], "error 8: Member larger than the buffer");
    }
    // An LZMA2 dictionary property above 40 is damage.
    Folder f = lzma2_folder({A});
    f.coders = "\x01" + coder(LZMA2_ID, "\x29");
    SevenZipReader reader;
    std::string bytes = archive({f}, {{"a.mtx"}});
    // The opening does not look into coder properties. Bad ones surface only when a member of the
    // folder is extracted.
    ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
    EXPECT_EQ(extract_all(reader)[0], "error 3: Bad LZMA2 properties");
}

TEST(SevenZipReader, EveryLzma2ControlByte) {
    // Each control byte opening a stream, then 300 bytes of filler.
    std::map<std::string, int> seen;
    for (int control = 0; control < 256; ++control) {
        Folder f = lzma2_folder({A});
        // The four 10 bytes serve as the size fields. For a raw chunk, two of them give 0x1010 + 1
        // = 4,113 bytes; for an LZMA chunk, the others give the packed size and 5D is a valid
        // property byte.
        f.packed = std::string(1, char(control)) + std::string(4, '\x10') + std::string(1, char(0x5D)) + A.substr(0, 300);
        std::string bytes = archive({f}, {{"a.mtx"}});
        SevenZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
        std::string got = extract_all(reader)[0];
        // The default, overridden below, is left for 02 and for 80 to DF: chunks that are valid in
        // themselves but rely on a dictionary nobody has set up.
        std::string want = "error 3: LZMA2 stream without a dictionary reset";
        // 00 is the end marker, met before any of A's 3,000 bytes came out.
        if (control == 0x00) want = "error 3: Folder data ends early";
        if (control == 0x01) want = "error 3: LZMA2 stream ends early";   // 4113 raw bytes announced
        if (control >= 0x03 && control < 0x80) want = "error 3: Bad LZMA2 control byte";
        // From E0 on a chunk resets everything and brings properties, so the filler really is
        // decoded as LZMA. Which error it ends in depends on the control byte, which also holds
        // the top bits of the unpacked size, so only the first eight characters are compared.
        if (control >= 0xE0) {
            want = "error 3:";   // bad data, of whichever kind
            got.resize(std::min<size_t>(got.size(), 8));
        }
        EXPECT_EQ(got, want) << control;
        ++seen[got];
    }
    EXPECT_GE(seen.size(), 4u);

    // The order of chunks: an LZMA chunk after a dictionary reset must
    // bring properties; raw chunks may follow each other.
    struct Case {
        // Each stream opens with a raw chunk that resets the dictionary and holds 0x0001 + 1 = 2
        // bytes, "xy". What follows is under test: A0 and 80 bring no properties, C0 brings some.
        // The largest valid property byte is 224, and 0x0D = 1 * 9 + 4 breaks the LZMA2 rule that
        // lc + lp is at most 4.
        std::string stream;
        const char* result;
    } cases[] = {
        {std::string("\x01\x00\x01xy\xA0\x00\x00\x00\x05", 10) + std::string(6, '\0'), "LZMA2 chunk without properties"},
        {std::string("\x01\x00\x01xy\x80\x00\x00\x00\x05", 10) + std::string(6, '\0'), "LZMA2 chunk without properties"},
        {std::string("\x01\x00\x01xy\xC0\x00\x00\x00\x05\xE1", 11), "Bad LZMA2 properties"},   // 225
        {std::string("\x01\x00\x01xy\xC0\x00\x00\x00\x05\x0D", 11), "Bad LZMA2 properties"},   // lc 4, lp 1
        {std::string("\x01\x00\x01xy\x02\x00\x00z\x00", 10), "ok xyz"},
        {std::string("\x01\x00\x01xy\x01\x00\x00z\x00", 10), "ok xyz"},
    };
    for (const Case& c : cases) {
        // The folder takes its size and CRC from "xyz", so the last two streams pass only if both
        // of their chunks arrive whole and in order. A dictionary reset in the middle must not
        // lose output already given.
        Folder f = copy_folder({"xyz"});
        f.coders = "\x01" + coder(LZMA2_ID, "\x10");
        f.packed = c.stream;
        std::string bytes = archive({f}, {{"a.mtx"}});
        SevenZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK);
        std::string got = extract_all(reader)[0];
        // rfind with position 0 asks whether the string starts with the prefix, and substr(9)
        // removes it. An error with any other number keeps its full text behind "ok " and so fails
        // to match.
        EXPECT_EQ(got.rfind("error 3: ", 0) == 0 ? got.substr(9) : "ok " + got, c.result);
    }
}

TEST(SevenZipReader, DamagedHeaders) {
    const std::string good_header = header({copy_folder({A})}, {{"a.mtx"}});
    auto with_header = [&](const std::string& h) { return archive(A, h); };
    auto files = [](const std::string& tail) { return "\x01\x04" + streams_info({copy_folder({A})}) + tail; };
    std::string start_crc = with_header(good_header);
    // The 32 bytes at the start hold the version at 6, the CRC of the start header at 8, then the
    // offset, size and CRC of the next header at 12, 20 and 28.
    start_crc[8] ^= 1;
    std::string next_crc = with_header(good_header);
    next_crc.back() ^= 1;
    std::string version = with_header(good_header);
    // The start header's CRC covers only bytes 12 to 31, so the version can be changed without
    // mending it.
    version[6] = 1;
    std::string far = archive("", good_header);
    far.replace(12, 8, le64(uint64_t(1) << 62));
    // The CRC is made right again over the 20 bytes with the new offset. Otherwise the reader
    // would stop at "Start header CRC" and never look at the offset.
    far.replace(8, 4, le32(crc32_of(far.substr(12, 20))));
    Folder zero_coders = copy_folder({A});
    zero_coders.coders = std::string(1, '\0');
    Folder many_coders = copy_folder({A});
    // The count says 1,000 while one coder follows, and the count alone must be enough to refuse
    // the folder.
    many_coders.coders = number(1000) + coder(COPY_ID);
    Folder outside = copy_folder({A});
    outside.packed += std::string(10000, 'x');   // more than the file holds
    Folder sizes = copy_folder({A, B});
    // The first member claims 7,501 bytes of a folder that holds 7,500. The format stores no size
    // for the last member, which gets what the others leave, and here that would be less than
    // nothing.
    sizes.sizes[0] = A.size() + B.size() + 1;
    std::string lz_header = header({}, {});
    // This one unpacks without error; what comes out begins with 42, which opens no header.
    Folder garbage = lzma2_folder({"\x42garbage"});
    Folder bad_stream = lzma2_folder({lz_header});
    bad_stream.packed[0] = 0x05;
    Folder too_big = lzma2_folder({lz_header});
    Folder ppmd_header = copy_folder({lz_header});
    ppmd_header.coders = "\x01" + coder("\x03\x04\x01", std::string("\x06\x00\x00\x00\x01", 5));
    // A stored header whose folder CRC is wrong.
    const std::string crc_header = "\x17\x06" + std::string(1, '\0') + "\x01\x09" + number(lz_header.size()) +
                                   std::string(1, '\0') + "\x07\x0B\x01" + std::string(1, '\0') + "\x01" +
                                   coder(COPY_ID) + "\x0C" + number(lz_header.size()) + "\x0A\x01" +
                                   le32(crc32_of(lz_header) ^ 1) + std::string(2, '\0');
    // The packed bytes stay small and only the declared size goes one past the limit, so the
    // refusal must come from the declaration.
    too_big.unpack_size = SEVENZIP_HEADER_MIN + 1;

    // Each case names its detail as well as its result, since most share CORRUPT and could
    // otherwise pass for the wrong reason. The huge counts, up to 2^64 - 1, must be refused before
    // anything is allocated for them. In "names short", two files are declared but the five bytes
    // hold only the inline flag and the name "x" with its terminator.
    struct Case {
        const char* what;
        std::string bytes;
        SevenZipResult result;
        const char* detail;
    } cases[] = {
        {"empty file", "", SevenZipResult::NOT_7Z, "No 7z signature"},
        {"no signature", std::string(64, 'x'), SevenZipResult::NOT_7Z, "No 7z signature"},
        {"start header CRC", start_crc, SevenZipResult::CORRUPT, "Start header CRC"},
        {"next header CRC", next_crc, SevenZipResult::CORRUPT, "Next header CRC"},
        {"major version 1", version, SevenZipResult::UNSUPPORTED, "Version too new"},
        {"next header far away", far, SevenZipResult::CORRUPT, "Next header outside the file"},
        {"unknown first byte", with_header("\x42"), SevenZipResult::CORRUPT, "Bad header"},
        {"header cut short", with_header(good_header.substr(0, good_header.size() - 3)), SevenZipResult::CORRUPT,
         "Header ends early"},
        {"no files", with_header(std::string("\x01\x05\x00\x00\x00", 5)), SevenZipResult::OK, ""},
        {"files without streams", with_header(std::string("\x01\x05\x03\x00\x00", 5)), SevenZipResult::CORRUPT,
         "Files and streams disagree"},
        {"huge file count", with_header("\x01\x05" + number(uint64_t(1) << 40)), SevenZipResult::CORRUPT,
         "Count too large"},
        {"huge folder count", with_header(std::string("\x01\x04\x07\x0B", 4) + number(uint64_t(1) << 50) + '\0'),
         SevenZipResult::CORRUPT, "Count too large"},
        {"huge pack count", with_header(std::string("\x01\x04\x06\x00", 4) + number(~uint64_t(0))),
         SevenZipResult::CORRUPT, "Count too large"},
        {"no coders", archive(A, header({zero_coders}, {{"a"}})), SevenZipResult::CORRUPT, "Bad folder"},
        {"1000 coders", archive(A, header({many_coders}, {{"a"}})), SevenZipResult::CORRUPT, "Bad folder"},
        {"packed data outside", archive(A, header({outside}, {{"a"}})), SevenZipResult::CORRUPT,
         "Packed data outside the file"},
        {"member sizes beyond the folder", archive(A + B, header({sizes}, {{"a"}, {"b"}})), SevenZipResult::CORRUPT,
         "Member sizes exceed their folder"},
        {"names short", with_header(files(std::string("\x05\x02\x11\x05\x00x\x00\x00\x00\x00", 10))),
         SevenZipResult::CORRUPT, "Bad names"},
        {"external names", with_header(files(std::string("\x05\x01\x11\x02\x01\x00\x00", 7))),
         SevenZipResult::UNSUPPORTED, "External header data"},
        {"property longer than the header", with_header(files(std::string("\x05\x01\x11\x7F", 4))),
         SevenZipResult::CORRUPT, "Header ends early"},
        {"packed header of garbage", archive(garbage.packed, "\x17" + streams_info({garbage})), SevenZipResult::CORRUPT,
         "Bad header"},
        {"packed header of bad data", archive(bad_stream.packed, "\x17" + streams_info({bad_stream})),
         SevenZipResult::CORRUPT, "Decoding header: Bad LZMA2 control byte"},
        {"folder without packed streams",
         with_header("\x01\x04\x07\x0B\x01" + std::string(1, '\0') + "\x01" + coder(COPY_ID) + "\x0C\x03" +
                     std::string(3, '\0')),
         SevenZipResult::CORRUPT, "Folder without packed data"},
        {"coder with reserved bits", with_header("\x01\x04\x07\x0B\x01" + std::string(1, '\0') + "\x01\x41"),
         SevenZipResult::CORRUPT, "Bad coder"},
        {"packed header of PPMd", archive(ppmd_header.packed, "\x17" + streams_info({ppmd_header})),
         SevenZipResult::UNSUPPORTED, "Header method unsupported"},
        {"packed header CRC", archive(lz_header, crc_header), SevenZipResult::CORRUPT, "Header CRC"},
        {"packed header too large", archive(too_big.packed, "\x17" + streams_info({too_big})), SevenZipResult::CORRUPT,
         "Header too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SevenZipReader reader;
        EXPECT_EQ(open_bytes(reader, c.bytes), c.result);
        EXPECT_EQ(reader.detail, c.detail);
    }
}

TEST(SevenZipReader, DamagedPackedData) {
    // The opening zero chunk: an LZMA2 chunk, and as an LZMA stream its
    // payload with the chunk's properties.
    const std::string chunk = fixture("zeros_chunks.bin").substr(0, 370);
    // The six bytes dropped are the LZMA2 chunk header: control byte, two bytes of unpacked size,
    // two of packed size and the property byte.
    const std::string payload = chunk.substr(6);
    const uint64_t zeros = 2095003;
    auto folder = [&](std::string coders, std::string packed) {
        Folder f;
        f.coders = "\x01" + coders;
        f.packed = std::move(packed);
        f.unpack_size = zeros;
        // The image sits at the very end of the folder, so extracting it runs the decoder through
        // the whole chunk, up to the place where a wrong length shows.
        f.sizes = {zeros - 3000, 3000};
        f.crcs = {0, crc32_of(std::string(3000, '\0'))};
        return f;
    };
    // The property byte 5D, then the dictionary size in little-endian order: 0x00200000, 2 MiB.
    const std::string lzma = coder(LZMA_ID, std::string("\x5D\x00\x00\x20\x00", 5));
    std::string longer = chunk;
    // Byte 4 is the low byte of the packed size, stored big-endian and less one. The payload's 370
    // - 6 = 364 bytes become 365, and the byte appended next fills the gap, so the stream is
    // complete and only the decoder's own end disagrees.
    longer[4] = char(longer[4] + 1);   // one packed byte more than the chunk uses
    longer += '\x00';
    Folder short_copy = copy_folder({A, B});
    // All of A and the first 100 bytes of B remain, while the header still promises 4,500 for B,
    // the member extracted below.
    short_copy.packed.resize(A.size() + 100);
    const std::string lzma2 = coder(LZMA2_ID, "\x10");
    struct Case {
        const char* what;
        Folder folder;
        std::string result;
    } cases[] = {
        {"LZMA2 chunk", folder(lzma2, chunk + '\0'), "ok"},
        {"LZMA stream", folder(lzma, payload), "ok"},
        {"LZMA2 chunk with a packed byte to spare", folder(lzma2, longer + '\0'), "error 3: Bad LZMA2 chunk size"},
        {"LZMA2 chunk cut short", folder(lzma2, chunk.substr(0, 200)), "error 3: LZMA2 stream ends early"},
        {"LZMA stream cut short", folder(lzma, payload.substr(0, 200)), "error 3: LZMA stream ends early"},
        {"LZMA stream not starting at 0", folder(lzma, "\x01" + payload.substr(1)), "error 3: Bad LZMA data"},
        {"LZMA2 chunk not starting at 0", folder(lzma2, chunk.substr(0, 6) + "\x01" + chunk.substr(7) + '\0'),
         "error 3: Bad LZMA2 data"},
        {"LZMA properties of 4 bytes", folder(coder(LZMA_ID, "\x5D\x01\x01\x20"), payload),
         "error 3: Bad LZMA properties"},
        {"stored folder shorter than its members", short_copy, "error 3: Packed data ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = archive({c.folder}, {{"lead"}, {"image.mtx"}});
        SevenZipReader reader;
        ASSERT_EQ(open_bytes(reader, bytes), SevenZipResult::OK) << reader.detail;
        SevenZipPass pass;
        sevenzip_pass_start(pass, reader, {1});
        // 4,500 bytes are enough for the 3,000-byte image and for B in the stored case, so
        // TOO_LARGE cannot hide the error under test.
        std::vector<uint8_t> buffer(B.size());
        size_t produced = 0;
        SevenZipResult r = sevenzip_extract(pass, 1, buffer, produced);
        std::string got = r == SevenZipResult::OK ? "ok" : "error " + std::to_string(int(r)) + ": " + reader.detail;
        EXPECT_EQ(got, c.result);
        if (r == SevenZipResult::OK) {
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3000), std::string(3000, '\0'));
        }
    }
}

TEST(SevenZipReader, TruncatedAtEveryLengthAndEveryHeaderByteChanged) {
    // Nothing may crash, hang or allocate beyond the input's worth.
    const std::string real = fixture("solid.7z");
    const std::string writer = encoded_archive({lzma2_folder({A, B}), copy_folder({"stored"})},
                                               {{"a.mtx"}, {"d", false}, {"b.mtx"}, {"s"}});
    for (const std::string* whole : {&real, &writer}) {
        for (size_t n = 0; n < whole->size(); ++n) {
            std::string cut = whole->substr(0, n);
            SevenZipReader reader;
            SevenZipResult r = open_bytes(reader, cut);
            EXPECT_NE(r, SevenZipResult::OK) << n;
            // The signature and the start header take 32 bytes. Any shorter file is not a 7z file
            // at all; from 32 bytes on it is one, and must fail for another reason.
            EXPECT_EQ(r == SevenZipResult::NOT_7Z, n < 32) << n;
        }
    }
    // Every byte of a plain header set to values that mean the most, with
    // the CRCs made right again so that the parser sees them.
    const std::string h = header({lzma2_folder({A, B}), copy_folder({"stored"})}, {{"a.mtx"}, {"d", false}, {"b.mtx"}, {"s"}});
    std::map<SevenZipResult, int> results;
    for (size_t i = 0; i < h.size(); ++i) {
        // In the format's variable-length numbers, 7F is the largest value in one byte, 80
        // announces one more byte, and FE and FF announce seven and eight. A count or size hit by
        // them turns huge or swallows the fields behind it.
        for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
            std::string changed = h;
            changed[i] = char(v);
            // archive() computes the CRCs over the changed header. The packed data is always the
            // same and follows the layout the unchanged header describes.
            std::string bytes = archive(lzma2_raw(A + B) + "stored", changed);
            SevenZipReader reader;
            SevenZipResult r = open_bytes(reader, bytes);
            ++results[r];
            // A changed header may still open with wrong sizes, methods or offsets, so its members
            // are extracted too. The results are not checked: the calls only have to return.
            if (r == SevenZipResult::OK) extract_all(reader, 1 << 16);
        }
    }
    // Both outcomes must occur. Without an OK the extraction above would never have run, and
    // without a CORRUPT the changes would not have reached the parser.
    EXPECT_GT(results[SevenZipResult::OK], 0);
    EXPECT_GT(results[SevenZipResult::CORRUPT], 0);
}
