// Decoder state shared by the RAR reader's source files: the packed-data
// input of one member, the Huffman tables, the audio predictor and the
// LZ decoder state that carries from member to member in a solid archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "rar/rar.h"

inline constexpr uint16_t MAIN_SOLID = 0x08;
inline constexpr uint16_t MEMBER_ENCRYPTED = 0x04;
inline constexpr uint16_t MEMBER_SOLID = 0x10;
inline constexpr uint16_t BLOCK_HAS_DATA = 0x8000;
inline constexpr uint8_t BLOCK_TYPE_MAIN = 0x73;
inline constexpr uint8_t BLOCK_TYPE_FILE = 0x74;
inline constexpr uint8_t BLOCK_TYPE_SUB = 0x77;
inline constexpr uint8_t METHOD_STORED = 0x30;
inline constexpr uint8_t UNP_VER_MIN = 13;
inline constexpr uint8_t UNP_VER_MAX = 20;

inline constexpr uint32_t WINDOW_MASK = RAR_WINDOW_SIZE - 1;

inline constexpr uint32_t MAIN_SYMBOLS = 298;
inline constexpr uint32_t DIST_SYMBOLS = 48;
inline constexpr uint32_t REP_LEN_SYMBOLS = 28;
inline constexpr uint32_t LEN_CODE_SYMBOLS = 19;
inline constexpr uint32_t AUDIO_SYMBOLS = 257;
inline constexpr uint32_t LZ_TABLE_SIZE = MAIN_SYMBOLS + DIST_SYMBOLS + REP_LEN_SYMBOLS;  // 374
inline constexpr uint32_t MAX_TABLE_SIZE = 4 * AUDIO_SYMBOLS;                            // 1028

inline constexpr uint32_t IN_BUF_SIZE = 8192;
inline constexpr uint32_t IN_CARRY = 32;   // bytes kept at the front by a refill
// Zero bytes behind the buffer: the bit reader never needs them on any
// path, they only keep a slip from reading outside the buffer.
inline constexpr uint32_t IN_BUF_PAD = 16;

// Where one member's packed data is read from; `packed_left` bounds every
// read to the member's own data.
struct PackedInput {
    const ByteSource* source = nullptr;
    uint64_t pos = 0;
    uint32_t packed_left = 0;
};

// Reads min(count, packed_left) bytes (fewer when the source ends or fails)
// and returns how many it delivered.
size_t read_packed(PackedInput& input, uint8_t* destination, size_t count);

// What the reader hands the decoder for one member.
struct UnpackJob {
    PackedInput* input = nullptr;
    // unp_size read as a signed 32-bit count (a member declaring 2 GiB or
    // more starts below zero and decodes nothing), counted down by the
    // decoder; held wider so that counting down from the lowest start
    // cannot overflow.
    int64_t out_left = 0;
    std::vector<uint8_t>* output = nullptr;   // appended to only when keep_output
    uint32_t output_size = 0;        // bytes the member has produced so far
    bool keep_output = false;
    uint16_t flags = 0;
    uint32_t unp_size = 0;
};

// A canonical-code decode table (see huffman.cpp).
// Codes of up to HUFF_QUICK_BITS bits are looked up by their first bits;
// longer ones are searched for.
inline constexpr uint32_t HUFF_QUICK_BITS = 10;

struct HuffTable {
    uint32_t max_num = 0;
    uint32_t decode_len[16] = {};
    uint32_t decode_pos[16] = {};
    uint32_t decode_num[MAIN_SYMBOLS] = {};   // large enough for every alphabet
    // For each value of the next HUFF_QUICK_BITS input bits: the symbol of
    // the code they begin, shifted left by 4, plus the code's length; 0
    // when the code is longer.
    uint16_t quick[1u << HUFF_QUICK_BITS] = {};
};

struct AudioChannel {
    int32_t weights[5] = {};
    int32_t hist[4] = {};
    int32_t prev_delta = 0;
    uint32_t error_sums[11] = {};
    uint32_t byte_count = 0;
    int32_t prev_value = 0;
};

struct AudioState {
    AudioChannel channels[4];
    int32_t cross_delta = 0;
};

struct WindowFree {
    void operator()(uint8_t* p) const { std::free(p); }
};

struct RarUnpacker {
    // RAR_WINDOW_SIZE bytes once prepared. Taken zeroed from the system, so
    // pages the members never reach are never touched.
    std::unique_ptr<uint8_t, WindowFree> window;
    // Bytes from the window's start that may be nonzero: a fresh member
    // clears only these, so many small members do not cost 1 MiB each.
    uint32_t window_dirty = 0;
    uint32_t window_pos = 0;
    uint32_t flush_pos = 0;

    uint8_t in_buf[IN_BUF_SIZE + IN_BUF_PAD] = {};
    uint32_t in_pos = 0;
    uint32_t in_bit = 0;
    uint32_t in_top = 0;       // as the refill rules set it; only for the trailing tables
    uint32_t in_valid = 0;     // bytes of in_buf that hold this member's packed data
    bool input_ended = false;  // the member's packed data has all been read
    bool failed = false;       // a corrupt table ended the member

    uint32_t recent_dist[4] = {};
    uint32_t recent_dist_index = 0;
    uint32_t last_dist = 0;
    uint32_t last_length = 0;
    uint8_t prev_lengths[MAX_TABLE_SIZE] = {};

    bool audio_mode = false;
    uint32_t channel_count = 1;
    uint32_t current_channel = 0;
    HuffTable main_table;
    HuffTable dist_table;
    HuffTable rep_len_table;
    HuffTable len_code_table;
    HuffTable audio_tables[4];
    AudioState audio;

    UnpackJob* job = nullptr;   // the member being decoded
};

// Allocates the window and puts every field in the state of a decoder that
// has seen nothing yet. False when the window cannot be had.
bool prepare_unpacker(RarUnpacker& unpacker);
// Back to the state of a decoder that has seen nothing yet, keeping the window.
void make_unpacker_fresh(RarUnpacker& unpacker);
// Decodes one compressed member. Output grows the job's vector when it is
// kept, so it may throw std::bad_alloc.
void unpack_member(RarUnpacker& unpacker, UnpackJob& job);

// Bit input, most significant bit first.
inline uint32_t peek16(const RarUnpacker& u) {
    uint32_t bits = (uint32_t(u.in_buf[u.in_pos]) << 16) | (uint32_t(u.in_buf[u.in_pos + 1]) << 8) |
                    uint32_t(u.in_buf[u.in_pos + 2]);
    return (bits >> (8 - u.in_bit)) & 0xFFFF;
}

inline void skip_bits(RarUnpacker& u, uint32_t n) {
    u.in_bit += n;
    u.in_pos += u.in_bit >> 3;
    u.in_bit &= 7;
}

// An extra-bits field of 1 to 16 bits.
inline uint32_t get_bits(RarUnpacker& u, uint32_t n) {
    uint32_t value = peek16(u) >> (16 - n);
    skip_bits(u, n);
    return value;
}

void build_huff_table(const uint8_t* lengths, HuffTable& table, uint32_t n);
uint32_t decode_symbol(RarUnpacker& unpacker, const HuffTable& table);

// A code longer than HUFF_QUICK_BITS: v is the next 16 input bits with the
// lowest cleared. Returns its symbol shifted left by 4 plus its length, as
// the table's entries give them.
uint32_t search_long_code(const HuffTable& table, uint32_t v);

// The symbol that the input bits `bits` begin with, left-justified (at
// least 15 of them valid), and the length of its code.
inline uint32_t lookup_symbol(const HuffTable& table, uint64_t bits, uint32_t& length) {
    uint32_t entry = table.quick[bits >> (64 - HUFF_QUICK_BITS)];
    if (entry == 0) [[unlikely]]
        entry = search_long_code(table, uint32_t(bits >> 48) & 0xFFFE);
    length = entry & 15;
    return entry >> 4;
}

void reset_audio(AudioState& audio);
uint8_t decode_audio(AudioState& audio, uint32_t channel, uint32_t delta);

// The audio predictor of one channel, held in locals while bytes of that
// channel are decoded (see audio.cpp): a run of one channel's bytes then
// keeps it in registers. The eleven error sums go side by side in 16-bit
// lanes, one row for e minus each term and one for e plus it: a sum takes at
// most 32 errors before it is cleared, each below 1280 (|e| <= 1024, every
// term within -255..255), so 16 bits always hold it.
struct ChannelPredictor {
    typedef int16_t Lanes __attribute__((vector_size(16)));
    typedef uint16_t Sums __attribute__((vector_size(16)));

    int32_t w0, w1, w2, w3, w4;
    int32_t h0, h1, h2, h3;
    int32_t prev_delta, prev_value;
    uint32_t byte_count;
    // The terms of the last byte by lane: 0, h1..h4, cross, and two lanes
    // nobody reads. Moving every lane up one gives the next byte its h3
    // and h4 in place.
    Lanes terms;
    // By the same lanes: the sums of |e - term| (lane 0: of |e|) and of
    // |e + term|.
    Sums minus, plus;

    explicit ChannelPredictor(const AudioChannel& v)
        : w0(v.weights[0]), w1(v.weights[1]), w2(v.weights[2]), w3(v.weights[3]), w4(v.weights[4]),
          h0(v.hist[0]), h1(v.hist[1]), h2(v.hist[2]), h3(v.hist[3]), prev_delta(v.prev_delta),
          prev_value(v.prev_value), byte_count(v.byte_count) {
        terms = Lanes{0, int16_t(h0), int16_t(h1), int16_t(h2), int16_t(h3), 0, 0, 0};
        const uint32_t* s = v.error_sums;
        minus = Sums{uint16_t(s[0]), uint16_t(s[1]), uint16_t(s[3]), uint16_t(s[5]), uint16_t(s[7]),
                     uint16_t(s[9]), 0, 0};
        plus = Sums{0, uint16_t(s[2]), uint16_t(s[4]), uint16_t(s[6]), uint16_t(s[8]), uint16_t(s[10]), 0, 0};
    }

    void store(AudioChannel& v) const {
        v.weights[0] = w0, v.weights[1] = w1, v.weights[2] = w2, v.weights[3] = w3, v.weights[4] = w4;
        v.hist[0] = h0, v.hist[1] = h1, v.hist[2] = h2, v.hist[3] = h3;
        v.prev_delta = prev_delta;
        v.prev_value = prev_value;
        v.byte_count = byte_count;
        sums(v.error_sums);
    }

    // Every lane by a constant index, so the sums stay in registers.
    void sums(uint32_t* s) const {
        s[0] = minus[0];
        s[1] = minus[1], s[3] = minus[2], s[5] = minus[3], s[7] = minus[4], s[9] = minus[5];
        s[2] = plus[1], s[4] = plus[2], s[6] = plus[3], s[8] = plus[4], s[10] = plus[5];
    }

    static Sums magnitude(Lanes x) {
        Lanes negated = -x;
        return Sums(x > negated ? x : negated);
    }

    // The byte for one delta symbol; cross_delta is shared by the channels.
    uint8_t next(int32_t& cross_delta, uint32_t delta) {
        ++byte_count;
        h3 = h2;
        h2 = h1;
        h1 = prev_delta - h0;
        h0 = prev_delta;
        int32_t cross = cross_delta;
        int32_t prediction = 8 * prev_value + w0 * h0 + w1 * h1 + w2 * h2 + w3 * h3 + w4 * cross;
        prediction = (prediction >> 3) & 0xFF;
        int32_t value = prediction - int32_t(delta & 0xFF);

        const Lanes zero = {0, 0, 0, 0, 0, 0, 0, 0};
        terms = __builtin_shufflevector(terms, zero, 8, 0, 1, 2, 3, 4, 5, 6);
        terms[1] = int16_t(h0);
        terms[2] = int16_t(h1);
        terms[5] = int16_t(cross);
        int16_t e = int16_t(int8_t(uint8_t(delta)) * 8);
        Lanes ev = {e, e, e, e, e, e, e, e};
        minus += magnitude(ev - terms);
        plus += magnitude(ev + terms);

        prev_delta = int32_t(int8_t(uint8_t((value - prev_value) & 0xFF)));
        cross_delta = prev_delta;
        prev_value = value;
        if (byte_count % 32 == 0) adapt();
        return uint8_t(value & 0xFF);
    }

    // Every 32 bytes of a channel: the weight change of the smallest error
    // sum (the lowest index on ties), and the sums cleared. Odd candidates
    // lower a weight, even ones raise it; both stop at the edges so every
    // weight stays within -17..16.
    void adapt() {
        uint32_t s[11];
        sums(s);
        uint32_t best = 0, least = s[0];
        for (uint32_t k = 1; k < 11; ++k)
            if (s[k] < least) {
                least = s[k];
                best = k;
            }
        minus = plus = Sums{0, 0, 0, 0, 0, 0, 0, 0};
        auto change = [best](int32_t& weight, uint32_t lower) {
            if (best == lower) {
                if (weight >= -16) --weight;
            } else if (best == lower + 1) {
                if (weight < 16) ++weight;
            }
        };
        change(w0, 1), change(w1, 3), change(w2, 5), change(w3, 7), change(w4, 9);
    }
};
