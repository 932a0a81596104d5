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
#include <cstring>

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

    // The values of the first bits that settle on length L run from where
    // the limit of L - 1 ends to where that of L does (all of the rest once
    // a limit is capped), and each code of that length takes
    // 2^(HUFF_QUICK_BITS - L) of them in a row: the search's index rises by
    // one from code to code. So the table fills in one sweep.
    constexpr uint32_t SHIFT = 16 - HUFF_QUICK_BITS;
    constexpr uint32_t ENTRIES = 1u << HUFF_QUICK_BITS;
    uint32_t first = 0;
    for (uint32_t length = 1; length <= HUFF_QUICK_BITS; ++length) {
        uint32_t end = table.decode_len[length] >= 0xFFFF ? ENTRIES : table.decode_len[length] >> SHIFT;
        uint32_t span = 1u << (HUFF_QUICK_BITS - length);
        for (uint32_t index = table.decode_pos[length]; first < end; first += span, ++index) {
            uint32_t symbol = table.decode_num[index < n ? index : 0];
            uint16_t entry = uint16_t((symbol << 4) | length);
            if (span >= 4) {
                // Four entries to a store: spans of four or more start at
                // a multiple of four.
                uint64_t four = entry * 0x0001000100010001u;
                for (uint32_t k = 0; k < span; k += 4) std::memcpy(table.quick + first + k, &four, 8);
            } else {
                for (uint32_t k = 0; k < span; ++k) table.quick[first + k] = entry;
            }
        }
    }
    std::fill(table.quick + first, table.quick + ENTRIES, uint16_t(0));
}

uint32_t search_long_code(const HuffTable& table, uint32_t v) {
    const uint32_t* limit = table.decode_len;
    uint32_t length;
    // No length up to HUFF_QUICK_BITS holds v, so the search starts above.
    static_assert(HUFF_QUICK_BITS == 10);
    if (v < limit[12]) length = v < limit[11] ? 11 : 12;
    else if (v < limit[14]) length = v < limit[13] ? 13 : 14;
    else length = 15;
    uint32_t index = table.decode_pos[length] + ((v - limit[length - 1]) >> (16 - length));
    if (index >= table.max_num) index = 0;
    return (table.decode_num[index] << 4) | length;
}

uint32_t decode_symbol(RarUnpacker& u, const HuffTable& table) {
    uint32_t length;
    uint32_t symbol = lookup_symbol(table, uint64_t(peek16(u)) << 48, length);
    skip_bits(u, length);
    return symbol;
}
