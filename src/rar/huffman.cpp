// Canonical Huffman decode tables of the 2.0 method: building them from code
// lengths, and decoding one symbol by comparing the next 16 input bits with
// the left-justified upper limit of each code length. Short codes, which
// are most of what a stream holds, are looked up instead: the limits of the
// lengths up to HUFF_QUICK_BITS are multiples of 2^(16 - HUFF_QUICK_BITS)
// (or the 0xFFFF cap, which no masked input reaches), so the first bits
// alone settle both the length and the place of such a code, and the table
// gives exactly what the search would.
#include "rar/rar_internal.h"

#include <algorithm>

// decode_len[L] is the first 16-bit value (left-justified) that no code of
// length 1..L reaches; decode_pos[L] is where the symbols of length L begin
// in decode_num. Over-subscribed lengths are capped at 0xFFFF, so the limits
// never fall and every index computed from them stays checked below.
void build_huff_table(const uint8_t* lengths, HuffTable& table, uint32_t n) {
    uint32_t count[16] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[lengths[i] & 15];
    count[0] = 0;

    table.decode_len[0] = 0;
    table.decode_pos[0] = 0;
    uint64_t limit = 0;
    for (uint32_t length = 1; length < 16; ++length) {
        limit += uint64_t(count[length]) << (16 - length);
        table.decode_len[length] = uint32_t(std::min<uint64_t>(limit, 0xFFFF));
        table.decode_pos[length] = table.decode_pos[length - 1] + count[length - 1];
    }

    uint32_t next[16];
    std::copy(table.decode_pos, table.decode_pos + 16, next);
    for (uint32_t symbol = 0; symbol < n; ++symbol) {
        uint32_t length = lengths[symbol] & 15;
        if (length != 0) table.decode_num[next[length]++] = symbol;
    }
    table.max_num = n;

    constexpr uint32_t SHIFT = 16 - HUFF_QUICK_BITS;
    for (uint32_t first = 0; first < (1u << HUFF_QUICK_BITS); ++first) {
        const uint32_t v = first << SHIFT;
        uint32_t length = 1;
        while (length <= HUFF_QUICK_BITS && v >= table.decode_len[length]) ++length;
        if (length > HUFF_QUICK_BITS) {
            table.quick_len[first] = 0;
            continue;
        }
        uint32_t index = table.decode_pos[length] + ((v - table.decode_len[length - 1]) >> (16 - length));
        if (index >= table.max_num) index = 0;
        table.quick_len[first] = uint8_t(length);
        table.quick_num[first] = uint16_t(table.decode_num[index]);
    }
}

uint32_t decode_symbol(RarUnpacker& u, const HuffTable& table) {
    uint32_t v = peek16(u) & 0xFFFE;
    const uint32_t first = v >> (16 - HUFF_QUICK_BITS);
    if (table.quick_len[first] != 0) {
        skip_bits(u, table.quick_len[first]);
        return table.quick_num[first];
    }
    const uint32_t* limit = table.decode_len;
    // The smallest length whose limit lies above v, found in four steps.
    uint32_t length;
    if (v < limit[8]) {
        if (v < limit[4]) {
            if (v < limit[2]) length = v < limit[1] ? 1 : 2;
            else length = v < limit[3] ? 3 : 4;
        } else {
            if (v < limit[6]) length = v < limit[5] ? 5 : 6;
            else length = v < limit[7] ? 7 : 8;
        }
    } else {
        if (v < limit[12]) {
            if (v < limit[10]) length = v < limit[9] ? 9 : 10;
            else length = v < limit[11] ? 11 : 12;
        } else {
            if (v < limit[14]) length = v < limit[13] ? 13 : 14;
            else length = 15;
        }
    }
    skip_bits(u, length);
    uint32_t index = table.decode_pos[length] + ((v - limit[length - 1]) >> (16 - length));
    if (index >= table.max_num) index = 0;
    return table.decode_num[index];
}
