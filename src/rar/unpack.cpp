// The 2.0 decoder: LZ77 over a 1 MiB window with Huffman-coded literals,
// lengths and distances, delta-coded code lengths, a ring of four recent
// distances, and the audio mode that feeds the predictor of audio.cpp.
//
// How it reads its input. The bit reader loads eight bytes at a time, from
// the byte its position is in, into a register that then holds at least 57
// unread bits; the most one step consumes (a 15-bit symbol, 5 length bits, a
// 15-bit distance symbol and 16 distance bits) is 51, so a step reloads
// only when the bits left may not cover its symbol, or the rest of its
// match. A symbol is looked up by its first 10 bits,
// which settle every code up to that length; a longer one is found by
// comparing the next 16 bits with the left-justified limit of each code
// length (huffman.cpp). The packed data comes in 8 KiB blocks. A refill
// keeps the block's last 32 bytes in front of the new ones, and it happens
// before the reader gets too close to the end: at the top of a decoding step
// past byte 8162, before a table set past 8167, before each code-length
// symbol past 8187. What a step reads from those points, the eight-byte
// loads included, lies inside the block, so no read needs a bounds check.
//
// The checks at the top of each step (the refill threshold, the end of the
// member's data and output, a flush before unflushed window bytes could be
// overwritten) are settled for many steps at once: from the input bits,
// output bytes and window room left, the decoder counts the steps that
// cannot reach any of them even taking the most a step may take, and runs
// that many without looking.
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

// Big-endian load of the eight input bytes at p.
inline uint64_t load_bits(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__GNUC__)
    return __builtin_bswap64(v);
#else
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
    return r;
#endif
}

template <size_t N>
inline void copy_chunk(uint8_t* to, const uint8_t* from) {
    uint8_t chunk[N];
    std::memcpy(chunk, from, N);
    std::memcpy(to, chunk, N);
}

// Copies a match into the window at pos and returns the position after it
// (2^20 when it ends at the window's end). Gives exactly the bytes of a
// byte-by-byte copy, in which a distance shorter than the length repeats
// the bytes just written.
uint32_t copy_match(uint8_t* window, uint32_t pos, uint32_t length, uint32_t distance) {
    if (length == 0) return pos;   // a repeat before any match
    uint8_t* to = window + pos;
    // A source wholly behind pos, with no wrap on either side: the common case.
    if (distance <= pos && pos + length <= RAR_WINDOW_SIZE) {
        const uint8_t* from = to - distance;
        if (distance >= length) {
            // Apart: a short copy loads both overlapping halves before it
            // stores them, branching only on the size class.
            if (length <= 16) {
                if (length >= 8) {
                    uint64_t head, tail;
                    std::memcpy(&head, from, 8);
                    std::memcpy(&tail, from + length - 8, 8);
                    std::memcpy(to, &head, 8);
                    std::memcpy(to + length - 8, &tail, 8);
                } else if (length >= 4) {
                    uint32_t head, tail;
                    std::memcpy(&head, from, 4);
                    std::memcpy(&tail, from + length - 4, 4);
                    std::memcpy(to, &head, 4);
                    std::memcpy(to + length - 4, &tail, 4);
                } else {
                    uint8_t b0 = from[0], b1 = from[1], last = from[length - 1];
                    to[0] = b0;
                    to[1] = b1;
                    to[length - 1] = last;
                }
                return pos + length;
            }
        }
        // With the source at least a chunk behind, each chunk reads only
        // bytes already final, and so does the last one, which ends exactly
        // at the match's end and may rewrite some of them with the same values.
        if (distance >= 16 && length >= 16) {
            uint32_t i = 0;
            for (; i + 16 < length; i += 16) copy_chunk<16>(to + i, from + i);
            copy_chunk<16>(to + length - 16, from + length - 16);
            return pos + length;
        }
        if (distance >= 8 && length >= 8) {
            uint32_t i = 0;
            for (; i + 8 < length; i += 8) copy_chunk<8>(to + i, from + i);
            copy_chunk<8>(to + length - 8, from + length - 8);
            return pos + length;
        }
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        return pos + length;
    }
    for (uint32_t i = 0; i < length; ++i) {
        window[pos] = window[(pos - distance) & WINDOW_MASK];
        pos = (pos + 1) & WINDOW_MASK;
    }
    return pos;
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

// The decoding loop keeps its hot state in locals and hands it back to the
// unpacker around everything that reads or changes it there: refills, table
// reads, flushes and the end of a run.
struct Cursor {
    uint32_t bitpos;   // in_pos * 8 + in_bit
    uint32_t stop;     // bitpos from which a step needs the checks of the slow path
    uint64_t bits;     // input from bitpos on, left-justified
    uint32_t valid;    // how many of those bits are the buffer's
    uint32_t pos;      // window_pos
    // Positions below this need neither the reduction nor a flush at the
    // top of a step; 0 sends the next step through the full checks.
    uint32_t pos_limit;
    uint32_t dirty;    // window_dirty, less the positions reached since it was taken
    int64_t out_left;

    explicit Cursor(const RarUnpacker& u) { load(u); }

    void load(const RarUnpacker& u) {
        bitpos = u.in_pos * 8 + u.in_bit;
        uint32_t stop_pos = REFILL_STEP + 1;
        if (u.input_ended) stop_pos = std::min(stop_pos, u.in_valid);
        stop = stop_pos * 8;
        valid = 0;
        pos = u.window_pos;
        pos_limit = 0;
        dirty = u.window_dirty;
        out_left = u.job->out_left;
    }
    void save(RarUnpacker& u) const {
        u.in_pos = bitpos >> 3;
        u.in_bit = bitpos & 7;
        u.window_pos = pos;
        u.window_dirty = std::max(dirty, pos);
        u.job->out_left = out_left;
    }
    // At least `need` (up to 57) valid bits in `bits`.
    void ensure(const uint8_t* in, uint32_t need) {
        if (valid >= need) return;
        bits = load_bits(in + (bitpos >> 3)) << (bitpos & 7);
        valid = 64 - (bitpos & 7);
    }
    // How many steps from here on pass the checks at their top without a
    // look, when a step takes at most max_bits input bits and writes at
    // most max_bytes: it cannot reach the end of the output, the refill
    // threshold or the range the flush check settled. Right after those
    // checks, at least 1.
    uint32_t unchecked_steps(uint32_t max_bits, uint32_t max_bytes) const {
        uint64_t by_output = uint64_t(out_left) / max_bytes + 1;
        uint32_t by_window = (pos_limit - pos - 1) / max_bytes + 1;
        uint32_t by_input = (stop - 1 - bitpos) / max_bits + 1;
        return uint32_t(std::min<uint64_t>(by_output, std::min(by_window, by_input)));
    }
    // 0 to 16 bits, without a branch on a count the stream chooses.
    uint32_t take(uint32_t n) {
        uint32_t value = uint32_t((bits >> 1) >> (63 - n));
        skip(n);
        return value;
    }
    void skip(uint32_t n) {
        bits <<= n;
        valid -= n;
        bitpos += n;
    }
};

// What ended a run of steps in one mode: a table set that may have changed
// the mode, or the end of the member.
enum class RunEnd { MODE_CHANGED, MEMBER_ENDED };

// The checks at the top of each step: the window position reduced, a refill
// past the threshold, the end of the member's data, and a flush before the
// unflushed bytes could be overwritten. False when the member ends here,
// with the state already handed back.
[[gnu::noinline]] bool full_step_checks(RarUnpacker& u, Cursor& c) {
    if (c.pos > c.dirty) c.dirty = c.pos;
    c.pos &= WINDOW_MASK;
    if (c.bitpos >= c.stop) {
        c.save(u);
        if (u.in_pos > REFILL_STEP) refill(u);
        if (input_used_up(u)) return false;
        c.load(u);
    }
    // Unflushed bytes begin fewer than FLUSH_MARGIN bytes ahead.
    if (((u.flush_pos - c.pos - 1) & WINDOW_MASK) < FLUSH_MARGIN - 1) {
        c.save(u);
        flush_window(u);
        c.load(u);
    }
    // Until the window's end, or until the unflushed bytes come that close.
    uint32_t ahead = (u.flush_pos - c.pos) & WINDOW_MASK;
    uint32_t room = (ahead == 0 ? RAR_WINDOW_SIZE : ahead) - (FLUSH_MARGIN - 1);
    c.pos_limit = std::min(RAR_WINDOW_SIZE, c.pos + room);
    return true;
}

// Whether the next step may be taken: the member is not yet complete (when
// it is, the state is handed back) and the checks settle, which most steps
// find by two comparisons.
inline bool step_ready(RarUnpacker& u, Cursor& c) {
    if (c.out_left < 0) {
        c.save(u);
        return false;
    }
    if (c.pos < c.pos_limit && c.bitpos < c.stop) [[likely]] return true;
    return full_step_checks(u, c);
}

// A table set read in the middle of a run. False when it fails, which ends
// the member, with the state already handed back.
inline bool switch_tables(RarUnpacker& u, Cursor& c) {
    c.save(u);
    if (!read_code_tables(u)) {
        u.failed = true;
        return false;
    }
    c.load(u);
    return true;
}

// LZ steps until a table set changes the mode or the member ends.
[[gnu::noinline]] RunEnd run_lz(RarUnpacker& u) {
    uint8_t* const window = u.window.get();
    const uint8_t* const in = u.in_buf;
    Cursor c(u);
    for (;;) {
        if (!step_ready(u, c)) return RunEnd::MEMBER_ENDED;
        // A copy that nothing else sees, so that it stays in registers
        // around the window's stores.
        Cursor k = c;
        bool new_tables = false;
        // The longest step takes 15 + 5 + 15 + 16 bits and writes 260 bytes.
        for (uint32_t n = k.unchecked_steps(51, 260); n > 0; --n) {
            k.ensure(in, 15);
            uint32_t length;
            uint32_t symbol = lookup_symbol(u.main_table, k.bits, length);
            k.skip(length);
            if (symbol < 256) {
                window[k.pos++] = uint8_t(symbol);
                --k.out_left;
                continue;
            }
            k.ensure(in, 36);
            uint32_t distance;
            if (symbol >= 270) {
                uint32_t j = symbol - 270;
                length = LENGTH_BASE[j] + 3u + k.take(LENGTH_EXTRA[j]);
                uint32_t code_length;
                uint32_t d = lookup_symbol(u.dist_table, k.bits, code_length);
                k.skip(code_length);
                distance = DIST_BASE[d] + 1 + k.take(DIST_EXTRA[d]);
                length += uint32_t(distance >= 0x2000) + uint32_t(distance >= 0x40000);
            } else if (symbol == 269) {
                new_tables = true;
                break;
            } else if (symbol == 256) {
                length = u.last_length;
                distance = u.last_dist;
            } else if (symbol <= 260) {
                distance = u.recent_dist[(u.recent_dist_index - (symbol - 256)) & 3];
                uint32_t code_length;
                uint32_t j = lookup_symbol(u.rep_len_table, k.bits, code_length);
                k.skip(code_length);
                length = LENGTH_BASE[j] + 2u + k.take(LENGTH_EXTRA[j]);
                length += uint32_t(distance >= 0x101) + uint32_t(distance >= 0x2000) + uint32_t(distance >= 0x40000);
            } else {
                uint32_t j = symbol - 261;
                distance = SHORT_DIST_BASE[j] + 1u + k.take(SHORT_DIST_EXTRA[j]);
                length = 2;
            }
            u.recent_dist[u.recent_dist_index & 3] = distance;
            ++u.recent_dist_index;
            u.last_dist = distance;
            u.last_length = length;
            k.out_left -= int32_t(length);
            uint32_t end = k.pos + length;
            k.pos = copy_match(window, k.pos, length, distance);
            if (k.pos < end) [[unlikely]] {
                // A copy that wraps has touched the whole window, and the
                // position has left the range the checks were settled for.
                k.dirty = RAR_WINDOW_SIZE;
                k.pos_limit = 0;
                break;
            }
        }
        c = k;
        if (new_tables) {
            if (!switch_tables(u, c)) return RunEnd::MEMBER_ENDED;
            if (u.audio_mode) return RunEnd::MODE_CHANGED;
        }
    }
}

// Audio on one channel, the common case: the channel's predictor stays in
// locals for the whole run.
[[gnu::noinline]] RunEnd run_audio_mono(RarUnpacker& u) {
    uint8_t* const window = u.window.get();
    const uint8_t* const in = u.in_buf;
    ChannelPredictor one(u.audio.channels[0]);
    int32_t cross = u.audio.cross_delta;
    Cursor c(u);
    RunEnd end = RunEnd::MEMBER_ENDED;
    for (;;) {
        if (!step_ready(u, c)) break;
        Cursor k = c;   // in registers, as in run_lz
        uint32_t n = k.unchecked_steps(15, 1), done = 0;
        uint32_t symbol = 0;
        for (; done < n; ++done) {
            k.ensure(in, 15);
            uint32_t length;
            symbol = lookup_symbol(u.audio_tables[0], k.bits, length);
            k.skip(length);
            if (symbol == 256) break;
            window[k.pos++] = one.next(cross, symbol);
        }
        k.out_left -= done;
        c = k;
        if (symbol == 256) {
            // The new set may change the mode or the channels.
            if (switch_tables(u, c)) end = RunEnd::MODE_CHANGED;
            break;
        }
    }
    one.store(u.audio.channels[0]);
    u.audio.cross_delta = cross;
    return end;
}

// Audio on two to four channels, which take their bytes in turn.
[[gnu::noinline]] RunEnd run_audio_channels(RarUnpacker& u) {
    uint8_t* const window = u.window.get();
    const uint8_t* const in = u.in_buf;
    Cursor c(u);
    for (;;) {
        if (!step_ready(u, c)) return RunEnd::MEMBER_ENDED;
        c.ensure(in, 15);
        uint32_t length;
        uint32_t symbol = lookup_symbol(u.audio_tables[u.current_channel], c.bits, length);
        c.skip(length);
        if (symbol == 256) {
            if (!switch_tables(u, c)) return RunEnd::MEMBER_ENDED;
            return RunEnd::MODE_CHANGED;
        }
        window[c.pos++] = decode_audio(u.audio, u.current_channel, symbol);
        if (++u.current_channel >= u.channel_count) u.current_channel = 0;
        --c.out_left;
    }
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
        RunEnd end = !u.audio_mode ? run_lz(u) : u.channel_count == 1 ? run_audio_mono(u) : run_audio_channels(u);
        if (end == RunEnd::MEMBER_ENDED) break;
    }
    u.window_pos &= WINDOW_MASK;
    if (!u.failed) read_trailing_tables(u);

    if (u.flush_pos != u.window_pos) flush_window(u);
    u.flush_pos = u.window_pos;
    u.job = nullptr;
}
