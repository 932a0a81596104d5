// The test archive writer: bit output, canonical codes, table sets, the
// token writer with its mirror of the decoder state, the greedy compressor
// and the archive blocks.
#include "support/rar_writer.h"

#include <zlib.h>

#include <algorithm>
#include <queue>

namespace rarw {

namespace {

// Smallest value of each length class, counted from the shortest length. With LENGTH_EXTRA the
// classes join without gaps: class 8 has one extra bit and covers 8 and 9, and class 27 ends at
// 224 + 31 = 255.
const uint32_t LENGTH_BASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t LENGTH_EXTRA[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Smallest value of distance - 1 in each distance class; dist_extra gives the number of bits that
// follow.
const uint32_t DIST_BASE[48] = {0,      1,      2,      3,      4,      6,      8,      12,     16,     24,
                                32,     48,     64,     96,     128,    192,    256,    384,    512,    768,
                                1024,   1536,   2048,   3072,   4096,   6144,   8192,   12288,  16384,  24576,
                                32768,  49152,  65536,  98304,  131072, 196608, 262144, 327680, 393216, 458752,
                                524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
// The same scheme for two-byte matches: distance - 1 from 0 to 255 in eight classes.
const uint32_t SHORT_DIST_BASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t SHORT_DIST_EXTRA[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Classes 0 to 3 stand for one distance each. Then the bits grow by one every second class, from 1
// at class 4 to 16 at class 35, and stay at 16.
int dist_extra(int cls) { return cls < 4 ? 0 : cls < 36 ? cls / 2 - 1 : 16; }

// Low byte first, as in every multi-byte header field written here.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The length class j and its extra value for an encoded length counted
// from `first` (3 for class matches, 2 for recent-distance matches).
bool length_class(uint32_t encoded, uint32_t first, int& j, uint32_t& extra) {
    // Without this test the unsigned subtraction would wrap to a huge value.
    if (encoded < first) return false;
    uint32_t v = encoded - first;
    // Searching from the top, the first base not above v is the right class. An encoded length of
    // 14 with first = 3 gives v = 11, so class 9 (base 10) and extra 1. Only class 27 can leave an
    // extra too big for its bits, when v is above 255.
    for (int k = 27; k >= 0; --k) {
        if (v >= LENGTH_BASE[k]) {
            extra = v - LENGTH_BASE[k];
            if (extra >= (1u << LENGTH_EXTRA[k])) return false;
            j = k;
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- bits and codes ----

void BitWriter::put(uint32_t value, int bits) {
    // Bits go out highest first and fill each byte from its top bit: put(5, 3) on an empty writer
    // gives the byte 0xA0.
    for (int i = bits - 1; i >= 0; --i) {
        // bit_ is the next free position in the last byte, and 0 means that byte is full or there
        // is none yet.
        if (bit_ == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> bit_);
        bit_ = (bit_ + 1) & 7;
    }
}

// The next put then opens a new byte; the unused bits of the last one stay zero.
void BitWriter::align() { bit_ = 0; }

// Canonical code: codes rise with length, and within one length with the symbol number, so the
// lengths alone are enough to rebuild them.
HuffCode make_code(const std::vector<uint8_t>& lengths) {
    HuffCode c;
    c.lengths = lengths;
    c.codes.assign(lengths.size(), 0);
    uint32_t count[16] = {};
    for (uint8_t l : lengths) count[l & 15]++;
    // Length 0 means the symbol is unused; counting those would shift the first codes.
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int l = 1; l < 16; ++l) {
        // The first code of a length follows the last one of the length before, with a zero bit
        // added. Lengths {2, 1, 2} give next[1] = 0 and next[2] = 2, so the codes are 10, 0 and
        // 11.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] & 15) c.codes[s] = uint16_t(next[lengths[s] & 15]++);
    return c;
}

// The Kraft sum in units of 2^-15: a code of length l takes 2^(15 - l) of the 32768 available.
// Lengths {1, 2, 2} use 16384 + 8192 + 8192 and just fit.
bool lengths_fit(const std::vector<uint8_t>& lengths) {
    uint64_t used = 0;
    for (uint8_t l : lengths)
        if (l) used += uint64_t(1) << (15 - (l & 15));
    return used <= (uint64_t(1) << 15);
}

// Code lengths of at most max_len from symbol counts; a symbol with count zero gets length 0
// unless it is needed to make up two codes. The used symbols must number no more than 2^max_len,
// or no round of the loop could succeed.
std::vector<uint8_t> lengths_for_counts(const std::vector<uint64_t>& counts_in, int max_len) {
    size_t n = counts_in.size();
    std::vector<uint64_t> counts = counts_in;
    int used = 0;
    for (uint64_t c : counts) used += c != 0;
    // Two codes at least, so the code is complete.
    for (size_t s = 0; s < n && used < 2; ++s)
        if (!counts[s]) counts[s] = 1, ++used;
    for (;;) {
        // Plain Huffman over the used symbols; node lengths by parent links.
        struct Node {
            uint64_t w;
            int id;
            // Equal weights are ordered by id, so the same counts give the same lengths on every
            // run.
            bool operator>(const Node& o) const { return w != o.w ? w > o.w : id > o.id; }
        };
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
        // Leaves use the ids 0 to n - 1 and joined nodes those from n up; a parent of -1 marks the
        // root.
        std::vector<int> parent(2 * n + 1, -1);
        int next_id = int(n);
        for (size_t s = 0; s < n; ++s)
            if (counts[s]) q.push({counts[s], int(s)});
        while (q.size() > 1) {
            Node a = q.top();
            q.pop();
            Node b = q.top();
            q.pop();
            parent[a.id] = parent[b.id] = next_id;
            q.push({a.w + b.w, next_id++});
        }
        std::vector<uint8_t> lengths(n, 0);
        int longest = 0;
        for (size_t s = 0; s < n; ++s) {
            if (!counts[s]) continue;
            int d = 0;
            // The steps up to the root are the symbol's code length.
            for (int p = int(s); parent[p] >= 0; p = parent[p]) ++d;
            lengths[s] = uint8_t(std::min(d, 255));
            longest = std::max(longest, d);
        }
        if (longest <= max_len) return lengths;
        // Too deep: halving the counts brings them closer together and so flattens the tree for
        // the next round. Rounding up keeps a used symbol at 1 or more, so it cannot lose its
        // code.
        for (uint64_t& c : counts)
            if (c) c = (c + 1) / 2;
    }
}

// ---- table sets ----

TableSet TableSet::lz(const std::vector<uint8_t>& main, const std::vector<uint8_t>& dist,
                      const std::vector<uint8_t>& rep) {
    TableSet t;
    t.lengths = main;
    // Each part is padded with zeros, or cut, to its full size before the next is appended,
    // because tables() cuts the list at these fixed offsets.
    t.lengths.resize(MAIN_SYMBOLS, 0);
    t.lengths.insert(t.lengths.end(), dist.begin(), dist.end());
    t.lengths.resize(MAIN_SYMBOLS + DIST_SYMBOLS, 0);
    t.lengths.insert(t.lengths.end(), rep.begin(), rep.end());
    t.lengths.resize(LZ_TABLE_SIZE, 0);
    return t;
}

// Equal counts give lengths that differ by one at most: flat(3) is {2, 2, 1}.
static std::vector<uint8_t> flat(size_t n) { return lengths_for_counts(std::vector<uint64_t>(n, 1)); }

TableSet TableSet::lz_all() { return lz(flat(MAIN_SYMBOLS), flat(DIST_SYMBOLS), flat(REP_LEN_SYMBOLS)); }

TableSet TableSet::lz_only(const std::vector<int>& main_symbols) {
    std::vector<uint64_t> counts(MAIN_SYMBOLS, 0);
    // The symbols are used as indexes unchecked, so they must be below MAIN_SYMBOLS. A list with a
    // single symbol gets a second one from lengths_for_counts.
    for (int s : main_symbols) counts[s] = 1;
    return lz(lengths_for_counts(counts), flat(DIST_SYMBOLS), flat(REP_LEN_SYMBOLS));
}

TableSet TableSet::audio_all(int channels) {
    TableSet t;
    t.audio = true;
    t.channels = channels;
    for (int c = 0; c < channels; ++c) {
        // One full table per channel, back to back, in the order tables() reads them.
        std::vector<uint8_t> l = flat(AUDIO_SYMBOLS);
        t.lengths.insert(t.lengths.end(), l.begin(), l.end());
    }
    return t;
}

// ---- state ----

void EncoderState::reset_fresh() {
    history.clear();
    recent_dist = {};
    recent_index = 0;
    last_dist = last_length = 0;
    prev_lengths = {};
    // The zeros just set count as defined for the full size, so a table set may be sent as
    // differences from them.
    prev_defined = prev_lengths.size();
    current_channel = 0;
    for (AudioChannel& c : channels) c = AudioChannel{};
    cross_delta = 0;
}

uint8_t EncoderState::window_at(uint32_t distance) const {
    uint64_t d = distance == 0 ? WINDOW_SIZE : distance;  // 0 reads the byte about to be overwritten
    if (d > history.size()) return 0;                     // a fresh window is all zero
    // History is not trimmed to the window here, so distances are counted back from its end.
    return history[history.size() - d];
}

// The part of a match's length that follows from its distance; it is subtracted before the length
// is coded. At distance 0x2000 it is 1, so the shortest class match there is 4 bytes.
uint32_t class_length_bonus(uint32_t distance) { return (distance >= 0x2000) + (distance >= 0x40000); }
uint32_t recent_length_bonus(uint32_t distance) {
    // Recent distances have one more step, at 0x101, so the bonus can reach 3.
    return (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
}

// ---- the token writer ----

RarStream::RarStream(EncoderState& state, bool fresh) : st_(state), fresh_(fresh) {
    main_counts.assign(MAIN_SYMBOLS, 0);
    dist_counts.assign(DIST_SYMBOLS, 0);
    rep_counts.assign(REP_LEN_SYMBOLS, 0);
    for (auto& a : audio_counts) a.assign(AUDIO_SYMBOLS, 0);
    // The state belongs to the caller and outlives the stream. A stream that is not fresh goes on
    // with the window, distances and tables the previous one left, as a solid member does.
    if (fresh) {
        st_.reset_fresh();
        st_.have_tables = false;
    }
}

void RarStream::fail(const std::string& what) {
    // The first message is kept, since later ones may just follow from it. Nothing is thrown, so
    // the caller has to look at the error state after writing.
    if (error_.empty()) error_ = what;
}

void RarStream::put_sym(const HuffCode& c, int sym, const char* table) {
    // In counting mode the symbol is tallied and not written, so no code is needed yet. The table
    // is recognised by its address, so c must be the state's own member and not a copy.
    if (counting_) {
        std::vector<uint64_t>* v = nullptr;
        if (&c == &st_.main) v = &main_counts;
        else if (&c == &st_.dist) v = &dist_counts;
        else if (&c == &st_.rep) v = &rep_counts;
        for (int t = 0; t < 4; ++t)
            if (&c == &st_.audio[t]) v = &audio_counts[t];
        if (v && sym >= 0 && size_t(sym) < v->size()) (*v)[sym]++;
        return;
    }
    // The code-length code is let through because it is what sends the first tables.
    if (!st_.have_tables && &c != &st_.lencode) return fail("symbol before any tables");
    if (!c.has(sym)) return fail(std::string("no code for symbol ") + std::to_string(sym) + " in the " + table + " table");
    bits_.put(c.codes[sym], c.lengths[sym]);
}

void RarStream::emit(uint8_t b) {
    // The byte goes to the window that later matches read and to the member's expected output.
    st_.history.push_back(b);
    out_.push_back(b);
}

void RarStream::copy(uint32_t length, uint32_t distance) {
    // Each match takes a slot in the ring of four, even when it reuses a distance already there.
    // recent_index just counts up and is masked on use.
    st_.recent_dist[st_.recent_index & 3] = distance;
    st_.recent_index++;
    st_.last_dist = distance;
    st_.last_length = length;
    // Going byte by byte lets a match read what it has just written: distance 1 and length 5
    // repeat the last byte five times.
    for (uint32_t i = 0; i < length; ++i) emit(st_.window_at(distance));
}

// Sends a table set and makes it current. The checks that can refuse the set come before its first
// bit is written.
void RarStream::tables(const TableSet& t, bool keep, const LengthCoding& coding) {
    size_t n = t.size();
    if (t.lengths.size() != n) return fail("table set of the wrong size");
    if (t.audio && (t.channels < 1 || t.channels > 4)) return fail("audio channels out of range");
    for (uint8_t l : t.lengths)
        if (l > 15) return fail("code length above 15");
    if (!keep) {
        // With nothing kept, the differences below are taken from zero and equal the lengths
        // themselves.
        st_.prev_lengths = {};
        st_.prev_defined = st_.prev_lengths.size();
    } else if (n > st_.prev_defined) {
        return fail("lengths kept from a smaller table set are not defined past its end");
    }
    // The code-length symbols with their extra bits.
    struct LenSym {
        int sym;
        uint32_t extra;
        int bits;
    };
    std::vector<LenSym> syms;
    for (size_t i = 0; i < n;) {
        uint8_t l = t.lengths[i];
        size_t run = 1;
        if (coding.use_zero_runs && l == 0) {
            while (i + run < n && run < 138 && t.lengths[i + run] == 0) ++run;
            // Symbol 18 covers 11 to 138 zeros in 7 bits: 20 zeros are sent as 18 with extra 9.
            // Symbol 17 covers 3 to 10 in 3 bits, and shorter runs fall through.
            if (run >= 11) {
                syms.push_back({18, uint32_t(run - 11), 7});
                i += run;
                continue;
            }
            if (run >= 3) {
                run = std::min<size_t>(run, 10);
                syms.push_back({17, uint32_t(run - 3), 3});
                i += run;
                continue;
            }
        }
        // Symbol 16 repeats the length just before it 3 to 6 times. The comparison is with the new
        // set, not the previous one, so the first entry cannot use it.
        if (coding.use_repeat && i > 0 && l == t.lengths[i - 1]) {
            run = 0;
            while (i + run < n && run < 6 && t.lengths[i + run] == l) ++run;
            if (run >= 3) {
                syms.push_back({16, uint32_t(run - 3), 2});
                i += run;
                continue;
            }
        }
        // A difference from the previous set, modulo 16: going from 7 to 5 is sent as 14.
        syms.push_back({(l - st_.prev_lengths[i]) & 15, 0, 0});
        ++i;
    }
    std::vector<uint8_t> cl;
    if (coding.code_lengths) {
        cl = *coding.code_lengths;
        if (cl.size() != LEN_CODE_SYMBOLS) return fail("code-length code needs 19 lengths");
    } else {
        std::vector<uint64_t> counts(LEN_CODE_SYMBOLS, 0);
        for (const LenSym& s : syms) counts[s.sym]++;
        // At most 15, because each of these lengths is sent in four bits.
        cl = lengths_for_counts(counts, 15);
    }
    st_.lencode = make_code(cl);

    // Header order: audio flag, keep flag, the channel count less one for audio only, then the 19
    // code-length lengths.
    bits_.put(t.audio ? 1 : 0, 1);
    bits_.put(keep ? 1 : 0, 1);
    if (t.audio) bits_.put(uint32_t(t.channels - 1), 2);
    for (uint8_t l : cl) bits_.put(l, 4);
    bool was_counting = counting_;
    // In counting mode put_sym would drop these symbols, so it is switched off while they are
    // written.
    counting_ = false;
    for (const LenSym& s : syms) {
        put_sym(st_.lencode, s.sym, "code-length");
        if (s.bits) bits_.put(s.extra, s.bits);
    }
    counting_ = was_counting;

    for (size_t i = 0; i < n; ++i) st_.prev_lengths[i] = t.lengths[i];
    // Entries past n still hold older values; this mark stops a later, larger set from building on
    // them.
    st_.prev_defined = n;
    st_.audio_mode = t.audio;
    auto part = [&](size_t from, size_t count) {
        return std::vector<uint8_t>(t.lengths.begin() + long(from), t.lengths.begin() + long(from + count));
    };
    if (t.audio) {
        st_.channel_count = t.channels;
        // The new set may have fewer channels: going from four to two while at channel 3 starts
        // again at 0.
        if (st_.current_channel >= st_.channel_count) st_.current_channel = 0;
        for (int c = 0; c < t.channels; ++c) st_.audio[c] = make_code(part(size_t(c) * AUDIO_SYMBOLS, AUDIO_SYMBOLS));
    } else {
        st_.main = make_code(part(0, MAIN_SYMBOLS));
        st_.dist = make_code(part(MAIN_SYMBOLS, DIST_SYMBOLS));
        st_.rep = make_code(part(MAIN_SYMBOLS + DIST_SYMBOLS, REP_LEN_SYMBOLS));
    }
    st_.have_tables = true;
}

void RarStream::table_switch(const TableSet& t, bool keep, const LengthCoding& coding) {
    // The switch symbol is coded with the old tables, so it has to go out before tables() replaces
    // them, and the old set must have a code for it.
    if (st_.audio_mode) put_sym(st_.audio[st_.current_channel], AUDIO_SYM_TABLES, "audio");
    else put_sym(st_.main, SYM_TABLES, "main");
    tables(t, keep, coding);
}

void RarStream::main_symbol(int sym) {
    if (st_.audio_mode) return fail("main symbol in audio mode");
    // Only the symbol itself: extra bits, output and state are left to the caller.
    put_sym(st_.main, sym, "main");
}

void RarStream::literal(uint8_t b) {
    main_symbol(b);
    emit(b);
}

void RarStream::match_class(uint32_t length, uint32_t distance) {
    if (distance < 1 || distance > WINDOW_SIZE) return fail("distance out of range");
    uint32_t bonus = class_length_bonus(distance);
    int j;
    uint32_t lextra;
    // The bonus is compared first so that the subtraction cannot wrap.
    if (length < bonus || !length_class(length - bonus, 3, j, lextra))
        return fail("length " + std::to_string(length) + " not sendable at distance " + std::to_string(distance));
    // Finds the highest class whose base fits. Distance 100 is 99 after subtracting one: class 13
    // (base 96) with 5 extra bits holding 3.
    int d = 47;
    while (DIST_BASE[d] + 1 > distance) --d;
    // The order is fixed: length symbol, its extra bits, distance symbol, its extra bits.
    main_symbol(SYM_MATCH + j);
    if (LENGTH_EXTRA[j]) bits_.put(lextra, LENGTH_EXTRA[j]);
    put_sym(st_.dist, d, "distance");
    if (dist_extra(d)) bits_.put(distance - 1 - DIST_BASE[d], dist_extra(d));
    copy(length, distance);
}

void RarStream::repeat_last() {
    main_symbol(SYM_REPEAT_LAST);
    // Before the first match both values are zero, so no bytes are copied, but the ring still
    // takes an entry.
    copy(st_.last_length, st_.last_dist);
}

void RarStream::match_recent(int k, uint32_t length) {
    if (k < 1 || k > 4) return fail("recent distance index out of range");
    // k = 1 is the newest distance. The mask keeps the index right even when the subtraction wraps
    // below zero.
    uint32_t distance = st_.recent_dist[(st_.recent_index - uint32_t(k)) & 3];
    uint32_t bonus = recent_length_bonus(distance);
    int j;
    uint32_t lextra;
    if (length < bonus || !length_class(length - bonus, 2, j, lextra))
        return fail("length " + std::to_string(length) + " not sendable at recent distance " + std::to_string(distance));
    // The distance is implied by the symbol, so only a length follows, coded in the rep table and
    // counted from 2.
    main_symbol(SYM_REPEAT_LAST + k);
    put_sym(st_.rep, j, "rep-length");
    if (LENGTH_EXTRA[j]) bits_.put(lextra, LENGTH_EXTRA[j]);
    copy(length, distance);
}

void RarStream::match_short(uint32_t distance) {
    if (distance < 1 || distance > 256) return fail("short distance out of range");
    // The length is always 2 and is not sent. Distance 40 is 39 after subtracting one: class 4
    // (base 32) with 5 extra bits holding 7.
    int j = 7;
    while (SHORT_DIST_BASE[j] + 1 > distance) --j;
    main_symbol(SYM_SHORT + j);
    bits_.put(distance - 1 - SHORT_DIST_BASE[j], SHORT_DIST_EXTRA[j]);
    copy(2, distance);
}

// Tries the forms in a fixed order: full repeat, recent distance, short match, class match.
// Returns the main symbol it chose.
int RarStream::match(uint32_t length, uint32_t distance) {
    // The length test keeps the zeros of a fresh state from passing as a match to repeat.
    if (length == st_.last_length && distance == st_.last_dist && length > 0) {
        repeat_last();
        return SYM_REPEAT_LAST;
    }
    for (int k = 1; k <= 4; ++k) {
        if (st_.recent_dist[(st_.recent_index - uint32_t(k)) & 3] != distance) continue;
        uint32_t bonus = recent_length_bonus(distance);
        int j;
        uint32_t extra;
        // A length this form cannot express falls through to the others, for example 2 at distance
        // 300, where the bonus is already 1.
        if (length >= bonus && length_class(length - bonus, 2, j, extra)) {
            match_recent(k, length);
            return SYM_REPEAT_LAST + k;
        }
    }
    if (length == 2 && distance >= 1 && distance <= 256) {
        match_short(distance);
        int j = 7;
        while (SHORT_DIST_BASE[j] + 1 > distance) --j;
        return SYM_SHORT + j;
    }
    match_class(length, distance);
    uint32_t bonus = class_length_bonus(distance);
    int j = 0;
    uint32_t extra;
    // match_class does not report its class, so it is worked out again for the return value.
    if (length >= bonus) length_class(length - bonus, 3, j, extra);
    return SYM_MATCH + j;
}

// The predictor's guess for the next byte of the current channel, from the
// state as the decoder holds it after shifting the history.
static int32_t audio_predict(const AudioChannel& v, int32_t cross, int32_t h[4]) {
    // h[0] is the last delta, h[1] the change between the last two, and h[2] and h[3] are older
    // values moved along. v is left unchanged; audio_delta stores h.
    h[3] = v.hist[2];
    h[2] = v.hist[1];
    h[1] = v.prev_delta - v.hist[0];
    h[0] = v.prev_delta;
    // Weights are in eighths, hence the factor 8 here and the shift by 3 below.
    int32_t p = 8 * v.prev_value + v.weights[0] * h[0] + v.weights[1] * h[1] + v.weights[2] * h[2] +
                v.weights[3] * h[3] + v.weights[4] * cross;
    return (p >> 3) & 0xFF;
}

void RarStream::audio_delta(uint8_t d) {
    if (!st_.audio_mode) return fail("audio byte in LZ mode");
    int ch = st_.current_channel;
    put_sym(st_.audio[ch], d, "audio");
    AudioChannel& v = st_.channels[ch];
    v.byte_count++;
    int32_t h[4];
    int32_t p = audio_predict(v, st_.cross_delta, h);
    for (int i = 0; i < 4; ++i) v.hist[i] = h[i];
    // The delta is subtracted from the guess. The result may be negative: emit takes its low byte,
    // and the mask in audio_predict removes multiples of 256.
    int32_t value = p - int32_t(d);
    // The signed error, in the same eighths as the prediction.
    int32_t e = int32_t(int8_t(d)) * 8;
    // Saved because cross_delta is overwritten below, while the candidates need the value used for
    // this guess.
    int32_t cd = st_.cross_delta;
    // The error as it is, then what it would be with each of the five weights one lower or one
    // higher.
    int32_t cand[11] = {e, e - h[0], e + h[0], e - h[1], e + h[1], e - h[2], e + h[2], e - h[3], e + h[3], e - cd, e + cd};
    for (int i = 0; i < 11; ++i) v.error_sums[i] += uint32_t(cand[i] < 0 ? -cand[i] : cand[i]);
    // Needs the old prev_value, so it comes before the next line.
    v.prev_delta = st_.cross_delta = int32_t(int8_t(uint8_t(value - v.prev_value)));
    v.prev_value = value;
    // After every 32 bytes of a channel, one weight at most moves by one step. A tie goes to the
    // lowest index, so no change wins over an equal candidate.
    if (v.byte_count % 32 == 0) {
        int k = 0;
        for (int i = 1; i < 11; ++i)
            if (v.error_sums[i] < v.error_sums[k]) k = i;
        for (uint32_t& s : v.error_sums) s = 0;
        if (k > 0) {
            // Candidates 1 and 2 belong to weight 0, and 9 and 10 to weight 4; odd ones lower it
            // and even ones raise it. Lowering stops at -17 and raising at 16.
            int32_t& w = v.weights[(k - 1) / 2];
            if (k % 2 == 1) {
                if (w >= -16) --w;
            } else if (w < 16) {
                ++w;
            }
        }
    }
    emit(uint8_t(value));
    // Channels take turns byte by byte.
    st_.current_channel = (ch + 1) % st_.channel_count;
}

void RarStream::audio_byte(uint8_t b) {
    int32_t h[4];
    int32_t p = audio_predict(st_.channels[st_.current_channel], st_.cross_delta, h);
    // audio_delta makes the same guess again, as nothing has changed in between. Guess 10 and byte
    // 12 give delta 254, and 10 - 254 = -244 has the low byte 12.
    audio_delta(uint8_t((p - b) & 0xFF));
}

void RarStream::pad_bytes(size_t n, uint8_t value) {
    bits_.align();
    // Raw bytes in the packed data only; the output and the mirrored state do not see them.
    for (size_t i = 0; i < n; ++i) bits_.put(value, 8);
}

Bytes RarStream::packed() const {
    Bytes b = bits_.bytes();
    // unar gives up when the last code ends on the last bit of the data; a
    // spare byte costs nothing (too few to look like trailing tables).
    if (end_pad_ && bits_.bit_count() % 8 == 0) b.push_back(0);
    return b;
}

// ---- greedy compressor ----

bool compress_greedy(RarStream& s, const Bytes& data, const CompressOptions& opt) {
    // Works in two passes: the data is first cut into literals and matches without writing
    // anything, then each block of tokens is counted, given its own tables and written.
    EncoderState& st = s.state();
    struct Tok {
        uint32_t len, dist;
        uint8_t lit;
    };
    // Search buffer: the window tail of earlier members, then the data.
    size_t keep = std::min<size_t>(st.history.size(), WINDOW_SIZE - 1);
    Bytes buf(st.history.end() - long(keep), st.history.end());
    size_t base = buf.size();
    buf.insert(buf.end(), data.begin(), data.end());
    size_t n = buf.size();

    const size_t HASH = 1 << 16;
    std::vector<int64_t> head(HASH, -1), prev(n, -1);
    std::vector<int64_t> pair_last(1 << 16, -1);
    // Different triples can share a hash, so a hit is only a candidate until match_len has
    // compared the bytes.
    auto hash3 = [&](size_t i) { return ((buf[i] << 10) ^ (buf[i + 1] << 5) ^ buf[i + 2]) & (HASH - 1); };
    auto insert = [&](size_t i) {
        if (i + 2 < n) {
            size_t h = hash3(i);
            // head holds the newest position of each hash and prev links it to the next older one.
            prev[i] = head[h];
            head[h] = int64_t(i);
        }
        if (i + 1 < n) pair_last[(buf[i] << 8) | buf[i + 1]] = int64_t(i);
    };
    // Entering the earlier members' bytes lets a solid member match back into them.
    for (size_t i = 0; i < base; ++i) insert(i);
    auto match_len = [&](size_t i, size_t cand, size_t limit) {
        size_t l = 0;
        while (l < limit && buf[cand + l] == buf[i + l]) ++l;
        return l;
    };

    std::vector<Tok> toks;
    // A local copy of the ring, advanced for each match just as copy() will do when the tokens are
    // written.
    std::array<uint32_t, 4> ring = st.recent_dist;
    uint32_t ring_i = st.recent_index;
    for (size_t i = base; i < n;) {
        size_t best = 0;
        uint32_t best_d = 0;
        // 260 is the longest class length, 258, plus the largest bonus, 2.
        size_t room = std::min<size_t>(n - i, 260);
        auto consider = [&](size_t cand) {
            uint32_t d = uint32_t(i - cand);
            size_t limit = std::min<size_t>(room, 258 + class_length_bonus(d));
            size_t l = match_len(i, cand, limit);
            // The minimum keeps every match sendable by match_class. Only a longer match replaces
            // the best, so on a tie the recent distances, tried first, win.
            if (l >= 3 + class_length_bonus(d) && l > best) best = l, best_d = d;
        };
        for (int k = 0; k < 4; ++k) {
            uint32_t d = ring[k];
            if (d >= 1 && d <= i) consider(i - d);
        }
        if (i + 2 < n) {
            size_t chain = 0;
            for (int64_t c = head[hash3(i)]; c >= 0 && chain < opt.max_chain; c = prev[c], ++chain) {
                // Positions along the chain only get older, so the rest would be too far away as
                // well.
                if (i - size_t(c) >= WINDOW_SIZE) break;
                consider(size_t(c));
            }
        }
        if (best == 0 && opt.short_matches && i + 1 < n) {
            int64_t c = pair_last[(buf[i] << 8) | buf[i + 1]];
            if (c >= 0 && i - size_t(c) <= 256) best = 2, best_d = uint32_t(i - size_t(c));
        }
        if (best) {
            toks.push_back({uint32_t(best), best_d, 0});
            ring[ring_i & 3] = best_d;
            ring_i++;
            // Positions inside the match are entered too, so later matches can start there.
            for (size_t k = 0; k < best; ++k) insert(i + k);
            i += best;
        } else {
            toks.push_back({0, 0, buf[i]});
            insert(i);
            ++i;
        }
    }

    bool first = true;
    // Runs once even for empty data, so that tables are still written. block_tokens must be above
    // zero for the loop to advance.
    for (size_t from = 0; from < toks.size() || first; from += opt.block_tokens) {
        size_t to = std::min(toks.size(), from + opt.block_tokens);
        // Tally the symbols of this block on a copy of the state.
        EncoderState copy = st;
        // The block will be sent with LZ tables, and main_symbol refuses to work in audio mode.
        // The copied distances make match() choose the same symbols here as in the real pass.
        copy.audio_mode = false;
        RarStream c(copy, false);
        c.set_counting(true);
        for (size_t t = from; t < to; ++t) {
            if (toks[t].len) c.match(toks[t].len, toks[t].dist);
            else c.literal(toks[t].lit);
        }
        c.main_counts[SYM_TABLES]++;  // so a later member or block can switch
        // Gives unseen symbols a small count and thus a code, while seen ones keep their weight: 0
        // becomes 1 and 3 becomes 193.
        if (opt.all_symbols) {
            for (auto* v : {&c.main_counts, &c.dist_counts, &c.rep_counts})
                for (uint64_t& n : *v) n = n * 64 + 1;
        }
        TableSet ts = TableSet::lz(lengths_for_counts(c.main_counts), lengths_for_counts(c.dist_counts),
                                   lengths_for_counts(c.rep_counts));
        // Differences are possible only if the previous set covers this whole one.
        bool can_keep = opt.keep_lengths && ts.size() <= st.prev_defined;
        // Only a fresh stream opens with bare tables; elsewhere the decoder is reading symbols and
        // needs the switch symbol first.
        if (first && s.fresh()) s.tables(ts, false);
        else if (!st.have_tables) return false;
        else s.table_switch(ts, can_keep);
        first = false;
        for (size_t t = from; t < to; ++t) {
            if (toks[t].len) s.match(toks[t].len, toks[t].dist);
            else s.literal(toks[t].lit);
        }
        if (!s.ok()) return false;
    }
    const Bytes& out = s.output();
    // Only the tail is compared, since the stream may hold output from before this call.
    return s.ok() && out.size() >= data.size() && std::equal(data.begin(), data.end(), out.end() - long(data.size()));
}

// ---- archive ----

uint32_t crc32_bytes(const Bytes& b) { return uint32_t(::crc32(0L, b.data(), uInt(b.size()))); }

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Skips the first two bytes, where the result itself is stored, and keeps the low 16 bits.
static uint16_t head_crc_of(const Bytes& header) {
    return uint16_t(::crc32(0L, header.data() + 2, uInt(header.size() - 2)) & 0xFFFF);
}

RarArchiveBuilder::RarArchiveBuilder(bool solid)
    : marker_{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}, main_flags_(solid ? MAIN_SOLID : 0) {}

void RarArchiveBuilder::add_file_block(const std::string& name, const Bytes& packed, const Bytes& unpacked,
                                       bool solid_flag, const MemberOptions& opt) {
    Bytes h;
    // The options replace single header fields, so a test can declare values that differ from the
    // data; the packed bytes are still written in full.
    uint16_t flags = opt.flags.value_or(uint16_t(BLOCK_HAS_DATA | opt.extra_flags | (solid_flag ? MEMBER_SOLID : 0)));
    // 32 is the sum of the fixed fields below, from the CRC to the attributes.
    size_t size = 32 + name.size() + opt.after_name.size();
    put16(h, 0);
    h.push_back(0x74);
    put16(h, flags);
    put16(h, opt.head_size.value_or(uint16_t(size)));
    put32(h, opt.pack_size.value_or(uint32_t(packed.size())));
    put32(h, opt.unp_size.value_or(uint32_t(unpacked.size())));
    h.push_back(opt.host_os);
    put32(h, opt.file_crc.value_or(crc32_bytes(unpacked)));
    put32(h, opt.file_time);
    h.push_back(opt.unp_ver);
    h.push_back(opt.method);
    put16(h, opt.name_size.value_or(uint16_t(name.size())));
    put32(h, opt.file_attr);
    h.insert(h.end(), name.begin(), name.end());
    h.insert(h.end(), opt.after_name.begin(), opt.after_name.end());
    // Taken last, over the fields as overridden, so the header CRC still matches unless it is
    // overridden too.
    uint16_t crc = opt.head_crc.value_or(head_crc_of(h));
    h[0] = uint8_t(crc);
    h[1] = uint8_t(crc >> 8);
    blocks_.insert(blocks_.end(), h.begin(), h.end());
    blocks_.insert(blocks_.end(), packed.begin(), packed.end());
    ++members_;
}

void RarArchiveBuilder::add_stored(const std::string& name, const Bytes& data, MemberOptions opt) {
    opt.method = METHOD_STORED;
    add_file_block(name, data, data, opt.solid.value_or(next_is_solid()), opt);
}

bool RarArchiveBuilder::add_compressed(const std::string& name, const Bytes& data, MemberOptions opt) {
    bool solid_flag = opt.solid.value_or(next_is_solid());
    // state_ lives in the builder, so a solid member continues from the earlier compressed ones
    // and any other resets it.
    RarStream s(state_, !solid_flag);
    bool ok = compress_greedy(s, data, opt.compress);
    // The member is added even when compression failed, so the caller must check the result. Size
    // and CRC come from what the stream produces.
    add_file_block(name, s.packed(), s.output(), solid_flag, opt);
    return ok;
}

void RarArchiveBuilder::add_stream(const std::string& name, const RarStream& s, MemberOptions opt) {
    // Unless told otherwise, the solid flag follows how the stream was started.
    add_file_block(name, s.packed(), s.output(), opt.solid.value_or(!s.fresh()), opt);
}

void RarArchiveBuilder::add_packed(const std::string& name, const Bytes& packed, const Bytes& unpacked,
                                   MemberOptions opt) {
    add_file_block(name, packed, unpacked, opt.solid.value_or(next_is_solid()), opt);
}

void RarArchiveBuilder::add_block(uint8_t type, uint16_t flags, const Bytes& body, const std::optional<Bytes>& data) {
    Bytes h;
    // An empty data part still counts as present: it sets the flag and adds a size field of zero.
    if (data) flags |= BLOCK_HAS_DATA;
    put16(h, 0);
    h.push_back(type);
    put16(h, flags);
    // 7 bytes of fixed fields, 4 for the data size if there is data, then the body: 10 bytes of
    // body with data make 21. The data itself is not counted.
    put16(h, uint16_t(7 + (data ? 4 : 0) + body.size()));
    if (data) put32(h, uint32_t(data->size()));
    h.insert(h.end(), body.begin(), body.end());
    uint16_t crc = head_crc_of(h);
    h[0] = uint8_t(crc);
    h[1] = uint8_t(crc >> 8);
    blocks_.insert(blocks_.end(), h.begin(), h.end());
    if (data) blocks_.insert(blocks_.end(), data->begin(), data->end());
}

Bytes RarArchiveBuilder::bytes() const {
    // Put together anew on each call and without changing the builder, so members can still be
    // added afterwards.
    Bytes out = marker_;
    Bytes m;
    put16(m, 0);
    m.push_back(0x73);
    put16(m, main_flags_);
    // The size of this header: 2 + 1 + 2 + 2 bytes, then the 2 + 4 zero bytes below.
    put16(m, 13);
    put16(m, 0);
    put32(m, 0);
    uint16_t crc = head_crc_of(m);
    m[0] = uint8_t(crc);
    m[1] = uint8_t(crc >> 8);
    out.insert(out.end(), m.begin(), m.end());
    out.insert(out.end(), blocks_.begin(), blocks_.end());
    return out;
}

}  // namespace rarw
