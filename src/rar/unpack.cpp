// The 2.0 decoder: LZ77 over a 1 MiB window with Huffman-coded literals,
// lengths and distances, delta-coded code lengths, a ring of four recent
// distances, and the audio mode that feeds the predictor of audio.cpp.
//
// How it reads its input. Symbols are found without lookup tables: the next
// 16 bits, read as a number, fall below the left-justified limit of exactly
// one code length, and that length plus the distance from the limit below
// give the symbol's place in a list sorted by code length (huffman.cpp). The
// packed data comes in 8 KiB blocks. A refill keeps the block's last 32 bytes
// in front of the new ones, and it happens before the reader gets too close
// to the end: at the top of a decoding step past byte 8162, before a table
// set past 8167, before each code-length symbol past 8187. The most a step
// can consume (a 15-bit symbol, 5 length bits, a 15-bit distance symbol and
// 16 distance bits) plus the three bytes a 16-bit peek looks at fit in what
// is left behind each threshold, so no single read needs a bounds check.
#include "rar/rar_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LENGTH_EXTRA[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t DIST_BASE[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint8_t DIST_EXTRA[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                                    15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr uint8_t SHORT_DIST_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SHORT_DIST_EXTRA[8] = {2, 2, 3, 4, 5, 6, 6, 6};

constexpr uint32_t REFILL_STEP = 8162;
constexpr uint32_t REFILL_TABLES = 8167;
constexpr uint32_t REFILL_CODE_LENGTH = 8187;
// The longest step writes 260 bytes; flushing with fewer than this many
// free bytes before the unflushed ones means they are never overwritten.
constexpr uint32_t FLUSH_MARGIN = 270;

void refill(RarUnpacker& u) {
    std::memmove(u.in_buf, u.in_buf + IN_BUF_SIZE - IN_CARRY, IN_CARRY);
    u.in_pos -= IN_BUF_SIZE - IN_CARRY;
    size_t got = 0;
    if (!u.input_ended) got = read_packed(*u.job->input, u.in_buf + IN_CARRY, IN_BUF_SIZE - IN_CARRY);
    if (got < IN_BUF_SIZE - IN_CARRY) u.input_ended = true;
    uint32_t kept = u.in_valid > IN_BUF_SIZE - IN_CARRY ? u.in_valid - (IN_BUF_SIZE - IN_CARRY) : 0;
    u.in_valid = kept + uint32_t(got);
    u.in_top = got > 0 ? uint32_t(got) + IN_CARRY : u.in_pos;
}

// Every byte of the member's packed data has been read and passed: nothing
// more can be decoded from it, whatever the stale buffer still holds.
bool input_used_up(const RarUnpacker& u) { return u.input_ended && u.in_pos >= u.in_valid; }

void put_byte(RarUnpacker& u, uint8_t byte) {
    u.window.get()[u.window_pos & WINDOW_MASK] = byte;
    ++u.window_pos;
    if (u.window_pos > u.window_dirty) u.window_dirty = std::min(u.window_pos, RAR_WINDOW_SIZE);
}

void copy_match(RarUnpacker& u, uint32_t length, uint32_t distance) {
    u.recent_dist[u.recent_dist_index & 3] = distance;
    ++u.recent_dist_index;
    u.last_dist = distance;
    u.last_length = length;
    u.job->out_left -= int32_t(length);

    uint8_t* window = u.window.get();
    uint32_t pos = u.window_pos & WINDOW_MASK;
    uint32_t end = pos + length;
    if (end > u.window_dirty) u.window_dirty = std::min(end, RAR_WINDOW_SIZE);
    for (uint32_t i = 0; i < length; ++i) {
        window[pos] = window[(pos - distance) & WINDOW_MASK];
        pos = (pos + 1) & WINDOW_MASK;
    }
    u.window_pos = pos;
}

// Hands the bytes from flush_pos to window_pos on. The size limit is kept
// for members decoded only to carry solid state as well, so that a member
// ends at the same place whether or not its bytes are wanted.
void flush_window(RarUnpacker& u) {
    UnpackJob& job = *u.job;
    uint32_t from = u.flush_pos & WINDOW_MASK;
    uint32_t to = u.window_pos & WINDOW_MASK;
    uint32_t count = (to - from) & WINDOW_MASK;
    if (uint64_t(job.output_size) + count > job.unp_size) {
        job.out_left = -1;
    } else {
        if (job.keep_output && count > 0) {
            const uint8_t* window = u.window.get();
            if (from < to) {
                job.output->insert(job.output->end(), window + from, window + to);
            } else {
                job.output->insert(job.output->end(), window + from, window + RAR_WINDOW_SIZE);
                job.output->insert(job.output->end(), window, window + to);
            }
        }
        job.output_size += count;
    }
    u.flush_pos = to;
}

// Reads a new table set. False when the stream is corrupt or runs out;
// the member then ends.
bool read_code_tables(RarUnpacker& u) {
    if (u.in_pos > REFILL_TABLES) refill(u);
    if (input_used_up(u)) return false;

    uint32_t header = peek16(u);
    u.audio_mode = (header & 0x8000) != 0;
    if ((header & 0x4000) == 0) std::memset(u.prev_lengths, 0, sizeof u.prev_lengths);
    skip_bits(u, 2);

    uint32_t table_size = LZ_TABLE_SIZE;
    if (u.audio_mode) {
        u.channel_count = ((header >> 12) & 3) + 1;
        if (u.current_channel >= u.channel_count) u.current_channel = 0;
        skip_bits(u, 2);
        table_size = u.channel_count * AUDIO_SYMBOLS;
    }

    uint8_t code_lengths[LEN_CODE_SYMBOLS];
    for (uint8_t& length : code_lengths) length = uint8_t(get_bits(u, 4));
    build_huff_table(code_lengths, u.len_code_table, LEN_CODE_SYMBOLS);

    uint8_t lengths[MAX_TABLE_SIZE];
    uint32_t i = 0;
    while (i < table_size) {
        if (u.in_pos > REFILL_CODE_LENGTH) refill(u);
        if (input_used_up(u)) return false;
        uint32_t symbol = decode_symbol(u, u.len_code_table);
        if (symbol < 16) {
            lengths[i] = uint8_t((u.prev_lengths[i] + symbol) & 15);
            ++i;
        } else if (symbol == 16) {
            if (i == 0) return false;   // nothing to repeat
            uint32_t n = get_bits(u, 2) + 3;
            for (; n > 0 && i < table_size; --n, ++i) lengths[i] = lengths[i - 1];
        } else {
            uint32_t n = symbol == 17 ? get_bits(u, 3) + 3 : get_bits(u, 7) + 11;
            for (; n > 0 && i < table_size; --n, ++i) lengths[i] = 0;
        }
    }

    if (u.audio_mode) {
        for (uint32_t t = 0; t < u.channel_count; ++t)
            build_huff_table(lengths + t * AUDIO_SYMBOLS, u.audio_tables[t], AUDIO_SYMBOLS);
    } else {
        build_huff_table(lengths, u.main_table, MAIN_SYMBOLS);
        build_huff_table(lengths + MAIN_SYMBOLS, u.dist_table, DIST_SYMBOLS);
        build_huff_table(lengths + MAIN_SYMBOLS + DIST_SYMBOLS, u.rep_len_table, REP_LEN_SYMBOLS);
    }
    // Lengths past this table size keep the values of the last larger set.
    std::memcpy(u.prev_lengths, lengths, table_size);
    return true;
}

// A table switch right after the member's last symbol belongs to the next
// solid member, which starts without a table set of its own.
void read_trailing_tables(RarUnpacker& u) {
    if (u.in_top < u.in_pos + 5) return;
    if (u.audio_mode) {
        if (decode_symbol(u, u.audio_tables[u.current_channel]) == 256) read_code_tables(u);
    } else {
        if (decode_symbol(u, u.main_table) == 269) read_code_tables(u);
    }
}

void clear_window(RarUnpacker& u) {
    if (u.window) std::memset(u.window.get(), 0, u.window_dirty);
    u.window_dirty = 0;
}

void reset_unpack_state(RarUnpacker& u, bool solid) {
    u.in_pos = 0;
    u.in_bit = 0;
    if (solid) return;
    u.current_channel = 0;
    reset_audio(u.audio);
    std::fill(std::begin(u.recent_dist), std::end(u.recent_dist), 0u);
    u.recent_dist_index = 0;
    u.last_dist = 0;
    u.last_length = 0;
    std::memset(u.prev_lengths, 0, sizeof u.prev_lengths);
    u.window_pos = 0;
    u.flush_pos = 0;
    clear_window(u);
}

void decode_lz_step(RarUnpacker& u) {
    uint32_t symbol = decode_symbol(u, u.main_table);
    if (symbol < 256) {
        put_byte(u, uint8_t(symbol));
        --u.job->out_left;
    } else if (symbol >= 270) {
        uint32_t j = symbol - 270;
        uint32_t length = LENGTH_BASE[j] + 3u;
        if (LENGTH_EXTRA[j] != 0) length += get_bits(u, LENGTH_EXTRA[j]);
        uint32_t d = decode_symbol(u, u.dist_table);
        uint32_t distance = DIST_BASE[d] + 1;
        if (DIST_EXTRA[d] != 0) distance += get_bits(u, DIST_EXTRA[d]);
        if (distance >= 0x2000) ++length;
        if (distance >= 0x40000) ++length;
        copy_match(u, length, distance);
    } else if (symbol == 269) {
        if (!read_code_tables(u)) u.failed = true;
    } else if (symbol == 256) {
        copy_match(u, u.last_length, u.last_dist);
    } else if (symbol <= 260) {
        uint32_t distance = u.recent_dist[(u.recent_dist_index - (symbol - 256)) & 3];
        uint32_t j = decode_symbol(u, u.rep_len_table);
        uint32_t length = LENGTH_BASE[j] + 2u;
        if (LENGTH_EXTRA[j] != 0) length += get_bits(u, LENGTH_EXTRA[j]);
        if (distance >= 0x101) ++length;
        if (distance >= 0x2000) ++length;
        if (distance >= 0x40000) ++length;
        copy_match(u, length, distance);
    } else {
        uint32_t j = symbol - 261;
        uint32_t distance = SHORT_DIST_BASE[j] + 1u + get_bits(u, SHORT_DIST_EXTRA[j]);
        copy_match(u, 2, distance);
    }
}

void decode_audio_step(RarUnpacker& u) {
    uint32_t symbol = decode_symbol(u, u.audio_tables[u.current_channel]);
    if (symbol == 256) {
        if (!read_code_tables(u)) u.failed = true;
        return;
    }
    put_byte(u, decode_audio(u.audio, u.current_channel, symbol));
    if (++u.current_channel >= u.channel_count) u.current_channel = 0;
    --u.job->out_left;
}

}  // namespace

size_t read_packed(PackedInput& input, uint8_t* destination, size_t count) {
    size_t want = std::min<size_t>(count, input.packed_left);
    if (want == 0 || input.source == nullptr) return 0;
    ReadResult read = input.source->read_at(input.pos, destination, want);
    input.pos += read.count;
    input.packed_left -= uint32_t(read.count);
    return read.count;
}

bool prepare_unpacker(RarUnpacker& u) {
    u.window.reset(static_cast<uint8_t*>(std::calloc(RAR_WINDOW_SIZE, 1)));
    u.window_dirty = 0;
    if (!u.window) return false;
    make_unpacker_fresh(u);
    return true;
}

void make_unpacker_fresh(RarUnpacker& u) {
    std::unique_ptr<uint8_t, WindowFree> window = std::move(u.window);
    uint32_t dirty = u.window_dirty;
    u = RarUnpacker{};
    u.window = std::move(window);
    u.window_dirty = dirty;
    clear_window(u);
}

void unpack_member(RarUnpacker& u, UnpackJob& job) {
    u.job = &job;
    bool solid = (job.flags & MEMBER_SOLID) != 0;
    reset_unpack_state(u, solid);

    size_t got = read_packed(*job.input, u.in_buf, IN_BUF_SIZE);
    u.in_top = uint32_t(got);
    u.in_valid = uint32_t(got);
    u.input_ended = got < IN_BUF_SIZE;
    u.in_pos = 0;
    u.failed = false;

    if (!solid && !read_code_tables(u)) u.failed = true;

    --job.out_left;
    while (job.out_left >= 0 && !u.failed) {
        u.window_pos &= WINDOW_MASK;
        if (u.in_pos > REFILL_STEP) refill(u);
        if (input_used_up(u)) break;
        if (((u.flush_pos - u.window_pos) & WINDOW_MASK) < FLUSH_MARGIN && u.flush_pos != u.window_pos)
            flush_window(u);
        if (u.audio_mode) decode_audio_step(u);
        else decode_lz_step(u);
    }
    u.window_pos &= WINDOW_MASK;
    if (!u.failed) read_trailing_tables(u);

    if (u.flush_pos != u.window_pos) flush_window(u);
    u.flush_pos = u.window_pos;
    u.job = nullptr;
}
