// Helpers for the RAR reader's tests (see rar_fixture.h).
#include "rar_fixture.h"

#include <gtest/gtest.h>

#include "support/lumo_test.h"

// Builds the inputs of the RAR tests and compares the reader's two ways of extracting. Archives
// are plain strings: archive_start gives the front, file_block and raw_block give the blocks to
// append, and the data of a packed member comes from a StreamWriter. The writer remembers the code
// lengths it last sent, so table sets must be written in the order the decoder will meet them, and
// before any symbol unless a solid predecessor has sent them. Size fields can be made to disagree
// with the bytes that follow.
std::string shared_rar(const std::string& file) {
    return read_file(fs::path(LUMO_SHARED_DIR) / "rar" / file);
}

// Hands over a pointer into the string without copying here, so the string must stay alive and
// unchanged while the source is in use.
ByteSource source_of(const std::string& bytes) {
    return memory_byte_source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

static void expect_same(const RarExtraction& pass, const RarExtraction& single) {
    EXPECT_EQ(pass.produced, single.produced);
    EXPECT_TRUE(pass.output == single.output);
}

void expect_pass_matches_extract(const std::string& archive) {
    ByteSource source = source_of(archive);
    RarList list;
    rar_list(source, list);
    // rar_extract picks the first member whose name matches, so a later member of an equal name
    // would rightly differ from what the pass gives for its index. names_match decides, so
    // DIR/GAME.MTX counts as a repeat of Dir\Game.mtx.
    std::vector<bool> first_of_name(list.size(), true);
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (names_match(list[i].name, list[j].name)) first_of_name[i] = false;

    RarPass pass;
    rar_pass_start(pass, source);
    for (size_t i = 0; i < list.size(); ++i) {
        if (!first_of_name[i]) continue;
        SCOPED_TRACE("member " + std::to_string(i) + " " + list[i].name);
        RarExtraction by_pass, single;
        RarResult pass_result = rar_pass_extract(pass, i, by_pass);
        // Runs between two steps of the pass on the same source, so the pass must not depend on
        // where the last read ended.
        RarResult single_result = rar_extract(source, list[i].name, single);
        EXPECT_EQ(pass_result, single_result);
        expect_same(by_pass, single);
    }
    // Each member alone, from a fresh pass, and one index past the list.
    for (size_t i = 0; i <= list.size(); ++i) {
        // The bound is tested first because the last round has i equal to the list's size, where
        // first_of_name has no element.
        if (i < list.size() && !first_of_name[i]) continue;
        RarPass alone;
        rar_pass_start(alone, source);
        RarExtraction by_pass;
        RarResult pass_result = rar_pass_extract(alone, i, by_pass);
        if (i == list.size()) {
            // Asks only for some failure, since this helper is also given input that is no RAR
            // archive at all.
            EXPECT_NE(pass_result, RarResult::OK);
            EXPECT_TRUE(by_pass.output.empty());
            continue;
        }
        RarExtraction single;
        RarResult single_result = rar_extract(source, list[i].name, single);
        EXPECT_EQ(pass_result, single_result);
        expect_same(by_pass, single);
    }
}

// ---- Hand-built archives -------------------------------------------------

static void put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
static void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string archive_start(uint16_t main_flags, uint16_t main_head_size) {
    // The length is given because the marker ends in a NUL, which a plain C string would lose.
    // With the 13 header bytes the result is 20 bytes long, whatever main_head_size claims.
    std::string s("Rar!\x1a\x07\x00", 7);
    put16(s, 0);
    s += char(0x73);
    put16(s, main_flags);
    put16(s, main_head_size);
    put16(s, 0);
    put32(s, 0);
    return s;
}

// The fields before the name add up to 32 bytes, low byte first. The leading checksum field stays
// zero, and the tests expect such blocks to be listed, so the reader cannot be rejecting them for
// it.
std::string file_block(const BuiltMember& m) {
    // A negative override means the true size. The 16-bit fields keep only the low half, so a
    // header beyond 65,535 bytes would wrap; a 60,000-byte name gives 60,032 and still fits.
    size_t name_size = m.name_size >= 0 ? size_t(m.name_size) : m.name.size();
    size_t head_size = m.head_size >= 0 ? size_t(m.head_size) : 32 + m.name.size() + m.after_name.size();
    uint32_t pack_size = m.pack_size >= 0 ? uint32_t(m.pack_size) : uint32_t(m.data.size());
    std::string s;
    put16(s, 0);
    s += char(0x74);
    put16(s, m.flags);
    put16(s, uint32_t(head_size));
    put32(s, pack_size);
    put32(s, m.unp_size);
    s += char(0);
    put32(s, m.file_crc);
    put32(s, 0x2A210000);
    s += char(m.unp_ver);
    s += char(m.method);
    put16(s, uint32_t(name_size));
    put32(s, 0x20);
    s += m.name;
    s += m.after_name;
    return s + m.data;
}

BuiltMember stored_member(const std::string& name, const std::string& content) {
    BuiltMember m;
    m.name = name;
    m.data = content;
    m.unp_size = uint32_t(content.size());
    m.file_crc = crc32_of(content);
    return m;
}

std::string raw_block(uint8_t type, uint16_t flags, uint16_t head_size, const std::string& data) {
    std::string s;
    put16(s, 0);
    s += char(type);
    put16(s, flags);
    put16(s, head_size);
    // With the data size the header takes 11 bytes instead of 7. A smaller head_size cuts nothing
    // off; the field then simply states less than was written.
    if (flags & F_HAS_DATA) put32(s, uint32_t(data.size()));
    while (s.size() < head_size) s += char(0);
    return s + data;
}

// ---- Hand-made packed streams -------------------------------------------

namespace {
constexpr uint32_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr int LENGTH_EXTRA[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Classes 0 to 3 are exact, 4 to 35 come two to each power of two, and from 36 on each spans
// 65,536. Class 5 starts at 3 << 1 = 6 with one extra bit, and class 47 ends at a distance of
// 1,048,576, once the 1 that callers subtract is added back.
uint32_t dist_base(int d) { return d < 4 ? uint32_t(d) : d < 36 ? (2u + (d & 1)) << (d / 2 - 1) : 262144u + (d - 36) * 65536u; }
int dist_extra(int d) { return d < 4 ? 0 : d < 36 ? d / 2 - 1 : 16; }
constexpr uint32_t SHORT_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr int SHORT_EXTRA[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The class and extra bits of a raw length, base + offset.
void length_class(uint32_t raw, uint32_t offset, int& j, uint32_t& extra) {
    // Takes the highest class that does not exceed the length. With offset 3, length 258 gives
    // class 27 (224 + 3) and extra 31, the most its 5 bits hold; 259 would fail the check below.
    for (j = 27; j > 0 && LENGTH_BASE[j] + offset > raw; --j) {}
    extra = raw - LENGTH_BASE[j] - offset;
    EXPECT_LT(extra, 1u << LENGTH_EXTRA[j]) << "length " << raw << " cannot be sent";
}
}  // namespace

// Sends the highest of the count bits first, and ignores value bits above them.
void StreamWriter::bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        acc_ = (acc_ << 1) | ((value >> i) & 1);
        if (++nbits_ == 8) {
            out_ += char(acc_);
            acc_ = 0;
            nbits_ = 0;
        }
    }
}

void StreamWriter::table_header(bool audio, bool keep_previous, int channels) {
    bits(audio ? 1 : 0, 1);
    bits(keep_previous ? 1 : 0, 1);
    if (audio) bits(uint32_t(channels - 1), 2);
    // The decoder adds the deltas to its own old lengths, so both sides must start from zero when
    // the old tables are dropped.
    if (!keep_previous) std::fill(prev_.begin(), prev_.end(), 0);
}

void StreamWriter::flat_code_lengths() {
    for (int i = 0; i < 19; ++i) bits(5, 4);
}

void StreamWriter::send_lengths(const std::vector<uint8_t>& lengths, bool) {
    // The difference is taken modulo 16: a length of 9 after 0 sends 9, 9 after 9 sends 0, and 6
    // after 9 sends 13.
    for (size_t i = 0; i < lengths.size(); ++i) code_length_symbol((lengths[i] - prev_[i]) & 15);
    std::copy(lengths.begin(), lengths.end(), prev_.begin());
}

void StreamWriter::lz_tables(bool keep_previous) {
    table_header(false, keep_previous);
    flat_code_lengths();
    // 298 main symbols, 48 distance classes and 28 repeat-length classes, sent as one run of 374
    // lengths.
    std::vector<uint8_t> lengths(374, 9);
    std::fill(lengths.begin() + 298, lengths.begin() + 346, 6);
    std::fill(lengths.begin() + 346, lengths.end(), 5);
    send_lengths(lengths, keep_previous);
}

void StreamWriter::audio_tables(int channels, bool keep_previous) {
    table_header(true, keep_previous, channels);
    flat_code_lengths();
    send_lengths(std::vector<uint8_t>(size_t(channels) * 257, 9), keep_previous);
}

void StreamWriter::literals(const std::string& text) {
    for (char c : text) literal(uint8_t(c));
}

void StreamWriter::match(uint32_t length, uint32_t distance) {
    // The decoder adds one to the length at each of these distances, so they come off first.
    // Length 10 at distance 0x2000 is sent as 9.
    uint32_t raw = length - (distance >= 0x2000) - (distance >= 0x40000);
    int j;
    uint32_t extra;
    length_class(raw, 3, j, extra);
    symbol(270 + uint32_t(j));
    if (LENGTH_EXTRA[j]) bits(extra, LENGTH_EXTRA[j]);
    int d = 47;
    while (d > 0 && dist_base(d) + 1 > distance) --d;
    // Distances are sent less one. Distance 5 becomes 4, which is class 4 with its single extra
    // bit zero.
    bits(uint32_t(d), 6);
    if (dist_extra(d)) bits(distance - 1 - dist_base(d), dist_extra(d));
}

void StreamWriter::rep_match(int k, uint32_t length, uint32_t distance) {
    // The distance itself is not sent; it only settles the bonuses. Here they begin at 0x101, so
    // length 10 at distance 0x2000 is sent as 8, class 6 with offset 2.
    uint32_t raw = length - (distance >= 0x101) - (distance >= 0x2000) - (distance >= 0x40000);
    int j;
    uint32_t extra;
    length_class(raw, 2, j, extra);
    symbol(256 + uint32_t(k));
    bits(uint32_t(j), 5);
    if (LENGTH_EXTRA[j]) bits(extra, LENGTH_EXTRA[j]);
}

void StreamWriter::short_match(uint32_t distance) {
    int j = 7;
    while (j > 0 && SHORT_BASE[j] + 1 > distance) --j;
    // Distance 100 is 99 less one: class 5 from base 64, so symbol 266 and 35 in 6 extra bits.
    symbol(261 + uint32_t(j));
    bits(distance - 1 - SHORT_BASE[j], SHORT_EXTRA[j]);
}

std::string StreamWriter::finish() const {
    std::string s = out_;
    // Moves the leftover bits to the top of the last byte. The writer's state is untouched, so
    // more can be written and finish called again.
    if (nbits_ > 0) s += char(acc_ << (8 - nbits_));
    return s;
}

void model_copy(std::string& text, uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i) {
        size_t n = text.size();
        // A fresh window is all zero, so bytes before the start read as zero.
        text += distance > 0 && n >= distance ? text[n - distance] : '\0';
    }
}

std::string packed_archive(const std::string& stream, uint32_t unp_size, uint16_t flags) {
    BuiltMember m;
    m.name = "M.MTX";
    m.data = stream;
    m.unp_size = unp_size;
    m.method = PACKED;
    m.flags = flags;
    return archive_start() + file_block(m);
}

NamedExtraction extract_named(const std::string& archive, const std::string& name) {
    ByteSource source = source_of(archive);
    NamedExtraction result;
    // The result object is passed as its RarExtraction base, so output and return code end up side
    // by side.
    result.result = rar_extract(source, name, result);
    return result;
}

std::string text_of(const RarExtraction& e) { return std::string(e.output.begin(), e.output.end()); }
