// A RAR 1.5/2.x archive writer for the tests: archive blocks, a token-level
// writer of the version 2.0 compressed stream (LZ and audio), and a greedy
// compressor, so a test can build exactly the bitstream a case needs.
//
// Where unar, which the tests use to check these archives, behaves
// differently from the reader they are made for (found by running it; the
// UnarDepartures test shows each one):
//  - A sub-block (type 0x77) does not end its listing: members after it
//    are listed and extracted.
//  - The alternative marker "Orlanx!" is not recognised at all.
//  - Names longer than 259 bytes are listed whole, not cut.
//  - Unpack versions below 20 are decoded with an older method (a 2.0
//    stream then fails its CRC); versions 21..26 are still decoded as 2.0;
//    our reader takes 13..20, all as 2.0.
//  - In a solid archive the bytes of a stored member enter the window, so
//    the distances of later compressed members count them; our reader does
//    not read a stored member it is not extracting.
//  - Tables sent after a member's last symbol (the trailing table read) are
//    not taken up for the next solid member.
//  - A stream whose last code ends exactly on the last bit of the packed
//    data fails ("read more data than available"); one spare byte after it
//    is enough, so RarStream::packed() adds one in that case.
// Agreeing: fresh members (also non-solid ones inside a solid archive)
// start from a zeroed window and reset distances; the per-member solid flag
// is honoured; the dictionary-size bits do not limit distances; header
// bytes after the name are skipped by head_size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rarw {

using Bytes = std::vector<uint8_t>;

constexpr int MAIN_SYMBOLS = 298;
constexpr int DIST_SYMBOLS = 48;
constexpr int REP_LEN_SYMBOLS = 28;
constexpr int LEN_CODE_SYMBOLS = 19;
constexpr int AUDIO_SYMBOLS = 257;
constexpr int LZ_TABLE_SIZE = MAIN_SYMBOLS + DIST_SYMBOLS + REP_LEN_SYMBOLS;  // 374
constexpr uint32_t WINDOW_SIZE = 0x100000;

constexpr int SYM_REPEAT_LAST = 256;   // 257..260: recent distances
constexpr int SYM_SHORT = 261;         // 261..268
constexpr int SYM_TABLES = 269;
constexpr int SYM_MATCH = 270;         // 270..297
constexpr int AUDIO_SYM_TABLES = 256;

constexpr uint16_t MAIN_SOLID = 0x08;
constexpr uint16_t MEMBER_ENCRYPTED = 0x04;
constexpr uint16_t MEMBER_SOLID = 0x10;
constexpr uint16_t BLOCK_HAS_DATA = 0x8000;
constexpr uint16_t DICT_1024K = 0x80;  // dictionary-size bits of a file block
constexpr uint8_t METHOD_STORED = 0x30;
constexpr uint8_t METHOD_NORMAL = 0x33;

// MSB-first bit writer, the order the decoder reads in.
class BitWriter {
public:
    void put(uint32_t value, int bits);  // bits 0..32, the low `bits` of value
    void align();                        // zero bits up to the next byte
    size_t bit_count() const { return bytes_.size() * 8 - (bit_ ? 8 - bit_ : 0); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int bit_ = 0;  // bits used in the last byte, 0 = last byte full
};

// Canonical code as the decoder derives it from code lengths: shorter codes
// first, equal lengths by ascending symbol number.
struct HuffCode {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    bool has(int sym) const { return sym >= 0 && sym < int(lengths.size()) && lengths[sym] != 0; }
};
HuffCode make_code(const std::vector<uint8_t>& lengths);
// True when the lengths (0..15) do not oversubscribe the code space.
bool lengths_fit(const std::vector<uint8_t>& lengths);
// Huffman lengths limited to max_len for the given counts; every symbol with
// a nonzero count gets a code, and at least two symbols get one so the code
// is always complete.
std::vector<uint8_t> lengths_for_counts(const std::vector<uint64_t>& counts, int max_len = 15);

// One table set: either LZ (374 lengths: main, distance, rep-length) or
// audio (channels x 257 lengths).
struct TableSet {
    bool audio = false;
    int channels = 1;
    std::vector<uint8_t> lengths;

    static TableSet lz(const std::vector<uint8_t>& main, const std::vector<uint8_t>& dist,
                       const std::vector<uint8_t>& rep);
    // Every symbol of every LZ alphabet gets a code.
    static TableSet lz_all();
    // Only the given main symbols get codes (plus one dummy so the code is
    // complete); distance and rep-length tables get all symbols.
    static TableSet lz_only(const std::vector<int>& main_symbols);
    static TableSet audio_all(int channels);
    size_t size() const { return audio ? size_t(channels) * AUDIO_SYMBOLS : size_t(LZ_TABLE_SIZE); }
};

// How a run of code lengths is sent. Defaults give the shortest sensible
// form; tests can forbid the run codes to force plain deltas.
struct LengthCoding {
    bool use_repeat = true;  // symbol 16
    bool use_zero_runs = true;  // symbols 17 and 18
    // When set, these 19 code-length code lengths are sent instead of ones
    // built from the symbol counts (they must cover every symbol used).
    std::optional<std::vector<uint8_t>> code_lengths;
};

struct AudioChannel {
    int32_t weights[5] = {};
    int32_t hist[4] = {};
    int32_t prev_delta = 0;
    uint32_t error_sums[11] = {};
    uint32_t byte_count = 0;
    int32_t prev_value = 0;
};

// Everything the decoder keeps from symbol to symbol and from one solid
// member to the next, mirrored on the writing side so the writer knows the
// recent distances, the delta base of the next tables and the audio
// predictions, and can say which bytes its stream decodes to.
struct EncoderState {
    Bytes history;  // every byte of the solid chain so far (window contents)
    std::array<uint32_t, 4> recent_dist{};
    uint32_t recent_index = 0;
    uint32_t last_dist = 0, last_length = 0;
    std::array<uint8_t, 1028> prev_lengths{};
    // Positions of prev_lengths the decoder is sure to hold: all after a
    // reset, only those of the last table set after a table read.
    size_t prev_defined = 1028;
    bool audio_mode = false;
    int channel_count = 1;
    int current_channel = 0;
    AudioChannel channels[4];
    int32_t cross_delta = 0;
    HuffCode main, dist, rep, lencode;
    HuffCode audio[4];
    bool have_tables = false;

    void reset_fresh();  // what a member without MEMBER_SOLID starts from
    uint8_t window_at(uint32_t distance) const;  // byte `distance` back
};

// Writes the packed data of one member, token by token, keeping the state
// model up to date. Errors (a symbol without a code, a length out of range)
// are recorded and leave the stream unusable: check ok() / error().
class RarStream {
public:
    // fresh: the member lacks MEMBER_SOLID; the state is reset and the
    // stream must start with tables().
    RarStream(EncoderState& state, bool fresh);

    // The table header and lengths, without a switch symbol: how a fresh
    // member starts.
    void tables(const TableSet& t, bool keep_lengths, const LengthCoding& coding = {});
    // The switch symbol of the current mode (269 or audio 256), then tables.
    void table_switch(const TableSet& t, bool keep_lengths, const LengthCoding& coding = {});

    void literal(uint8_t b);
    // Symbols 270..297: length 3..260 after the distance adjustment.
    void match_class(uint32_t length, uint32_t distance);
    void repeat_last();                             // symbol 256
    void match_recent(int k, uint32_t length);      // symbols 257..260, k = 1..4
    void match_short(uint32_t distance);            // symbols 261..268, length 2
    // Picks the kind: repeat-last, then a recent distance, then a short
    // match, then a class match. Returns the main symbol used.
    int match(uint32_t length, uint32_t distance);
    // One audio byte: the delta that makes the predictor give `b`.
    void audio_byte(uint8_t b);
    void audio_delta(uint8_t d);  // a raw delta symbol

    // Raw access for odd cases.
    void main_symbol(int sym);
    void raw_bits(uint32_t value, int bits) { bits_.put(value, bits); }
    void pad_bytes(size_t n, uint8_t value = 0);

    // Counting mode: symbols are tallied instead of written, so the
    // compressor can build tables for what it is about to send.
    void set_counting(bool on) { counting_ = on; }
    std::vector<uint64_t> main_counts, dist_counts, rep_counts;
    std::vector<uint64_t> audio_counts[4];

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The stream, padded to a byte, plus a zero byte when it ends on a byte
    // boundary (see the top of this file); set_end_pad(false) leaves it out.
    Bytes packed() const;
    void set_end_pad(bool on) { end_pad_ = on; }
    const Bytes& output() const { return out_; }  // what it decodes to
    bool fresh() const { return fresh_; }
    EncoderState& state() { return st_; }

private:
    void fail(const std::string& what);
    void put_sym(const HuffCode& c, int sym, const char* table);
    void put_length_class(const HuffCode& c, uint32_t encoded, int base_add, const char* table);
    void copy(uint32_t length, uint32_t distance);
    void emit(uint8_t b);

    EncoderState& st_;
    bool fresh_;
    bool counting_ = false;
    bool end_pad_ = true;
    BitWriter bits_;
    Bytes out_;
    std::string error_;
};

// Length-adjustment thresholds of the two match families.
uint32_t class_length_bonus(uint32_t distance);   // 0..2
uint32_t recent_length_bonus(uint32_t distance);  // 0..3

struct CompressOptions {
    size_t block_tokens = 0x8000;  // tokens between table switches
    bool keep_lengths = true;      // delta-code later table sets
    size_t max_chain = 64;         // hash-chain candidates per position
    bool short_matches = true;     // use length-2 matches
    bool all_symbols = false;      // give every LZ symbol a code, for token-written solid members after
};
// Greedy LZ of `data` into the stream; returns false on a writer error.
bool compress_greedy(RarStream& s, const Bytes& data, const CompressOptions& opt = {});

// Header fields of a file block; the overrides let a test write fields that
// disagree with the data.
struct MemberOptions {
    uint16_t extra_flags = DICT_1024K;
    std::optional<bool> solid;  // MEMBER_SOLID; default: in a solid archive, every member but the first
    uint8_t unp_ver = 20;
    uint8_t method = METHOD_NORMAL;
    uint8_t host_os = 0;
    uint32_t file_time = 0x3A210000;  // 1 Jan 2009, 00:00
    uint32_t file_attr = 0x20;
    Bytes after_name;  // extra header bytes after the name
    std::optional<uint16_t> head_crc, head_size, name_size, flags;
    std::optional<uint32_t> pack_size, unp_size, file_crc;
    CompressOptions compress;
};

class RarArchiveBuilder {
public:
    explicit RarArchiveBuilder(bool solid = false);

    // The main header; call before adding members to change its flags.
    void set_main_flags(uint16_t flags) { main_flags_ = flags; }
    void set_marker(const Bytes& marker) { marker_ = marker; }
    bool solid() const { return (main_flags_ & MAIN_SOLID) != 0; }

    void add_stored(const std::string& name, const Bytes& data, MemberOptions opt = {});
    // Compresses with compress_greedy, continuing the solid state.
    bool add_compressed(const std::string& name, const Bytes& data, MemberOptions opt = {});
    // A stream built with the token API on state().
    void add_stream(const std::string& name, const RarStream& s, MemberOptions opt = {});
    // Packed bytes as given, with the CRC and size of `unpacked`.
    void add_packed(const std::string& name, const Bytes& packed, const Bytes& unpacked, MemberOptions opt = {});
    // Any other block: 7-byte base header, body, optional data area (then
    // BLOCK_HAS_DATA is set and a u32 data size leads the body).
    void add_block(uint8_t type, uint16_t flags, const Bytes& body, const std::optional<Bytes>& data = {});
    void add_raw(const Bytes& raw) { blocks_.insert(blocks_.end(), raw.begin(), raw.end()); }

    // The state of the next compressed member; a stream made on it is fresh
    // or solid as the test chooses.
    EncoderState& state() { return state_; }
    // Whether the next member would carry MEMBER_SOLID by default.
    bool next_is_solid() const { return solid() && members_ > 0; }

    Bytes bytes() const;

private:
    void add_file_block(const std::string& name, const Bytes& packed, const Bytes& unpacked, bool solid_flag,
                        const MemberOptions& opt);

    Bytes marker_;
    uint16_t main_flags_ = 0;
    Bytes blocks_;
    int members_ = 0;
    EncoderState state_;
};

uint32_t crc32_bytes(const Bytes& b);
Bytes to_bytes(const std::string& s);

}  // namespace rarw
