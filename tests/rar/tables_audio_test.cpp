// The decoder's building blocks on their own: Huffman tables from any code
// lengths, over- and under-subscribed included, and the audio predictor's
// adaptation and weight limits.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "rar/rar_internal.h"

namespace {

// Decodes the symbol at the start of `bits` (MSB first).
uint32_t decode_from(const HuffTable& table, uint32_t bits16, uint32_t& consumed) {
    auto u = std::make_unique<RarUnpacker>();
    u->in_buf[0] = uint8_t(bits16 >> 8);
    u->in_buf[1] = uint8_t(bits16);
    uint32_t s = decode_symbol(*u, table);
    consumed = u->in_pos * 8 + u->in_bit;
    return s;
}

TEST(RarHuffman, CanonicalCodesInLengthThenSymbolOrder) {
    // Lengths 2,1,3,3 for symbols 0..3: codes 10, 0, 110, 111.
    const uint8_t lengths[4] = {2, 1, 3, 3};
    HuffTable t;
    build_huff_table(lengths, t, 4);
    uint32_t used;
    EXPECT_EQ(decode_from(t, 0x0000, used), 1u);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(decode_from(t, 0x8000, used), 0u);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(decode_from(t, 0xC000, used), 2u);
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(decode_from(t, 0xE000, used), 3u);
    EXPECT_EQ(used, 3u);
}

TEST(RarHuffman, CodesOfFifteenBits) {
    // Symbol 0 has length 1, symbols 1..14 lengths 2..15 and symbol 15
    // length 15 too: a complete code reaching the longest length.
    uint8_t lengths[16];
    for (int i = 0; i < 15; ++i) lengths[i] = uint8_t(i + 1);
    lengths[15] = 15;
    HuffTable t;
    build_huff_table(lengths, t, 16);
    uint32_t used;
    EXPECT_EQ(decode_from(t, 0xFFFE, used), 15u);   // fifteen ones: the last code...
    EXPECT_EQ(used, 15u);
    EXPECT_EQ(decode_from(t, 0xFFFC, used), 14u);   // ...and 111111111111110 the one before
    EXPECT_EQ(used, 15u);
    EXPECT_EQ(decode_from(t, 0xFFF8, used), 13u);
    EXPECT_EQ(used, 14u);
}

TEST(RarHuffman, AnyLengthsGiveSymbolsOfTheAlphabet) {
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        uint32_t n = 1 + rng() % 298;
        std::vector<uint8_t> lengths(n);
        int style = round % 4;
        for (uint8_t& l : lengths) {
            if (style == 0) l = uint8_t(rng() % 16);                  // anything
            else if (style == 1) l = uint8_t(1 + rng() % 3);          // heavily over-subscribed
            else if (style == 2) l = rng() % 8 == 0 ? 15 : 0;         // under-subscribed
            else l = 0;                                               // empty
        }
        HuffTable t;
        build_huff_table(lengths.data(), t, n);
        for (int k = 1; k < 16; ++k) EXPECT_GE(t.decode_len[k], t.decode_len[k - 1]);
        for (int probe = 0; probe < 50; ++probe) {
            uint32_t used;
            uint32_t s = decode_from(t, rng() & 0xFFFF, used);
            ASSERT_LT(s, n);
            ASSERT_GE(used, 1u);
            ASSERT_LE(used, 15u);
        }
    }
}

// The table lookup gives, for every 16-bit input, exactly what the search
// over the length limits gives: the same symbol and the same length, for
// complete, over- and under-subscribed tables alike, and for tables built
// over the leftovers of an earlier build.
TEST(RarHuffman, LookedUpCodesMatchTheSearch) {
    auto search = [](const HuffTable& t, uint32_t bits16, uint32_t& length) {
        uint32_t v = bits16 & 0xFFFE;
        length = 15;
        for (uint32_t l = 1; l < 15; ++l)
            if (v < t.decode_len[l]) {
                length = l;
                break;
            }
        uint32_t index = t.decode_pos[length] + ((v - t.decode_len[length - 1]) >> (16 - length));
        return t.decode_num[index >= t.max_num ? 0 : index];
    };
    std::mt19937 rng(7);
    auto u = std::make_unique<RarUnpacker>();
    HuffTable t;
    for (int round = 0; round < 60; ++round) {
        uint32_t n = 1 + rng() % 298;
        std::vector<uint8_t> lengths(n);
        for (uint8_t& l : lengths) l = uint8_t(round % 3 == 0 ? rng() % 16 : round % 3 == 1 ? 1 + rng() % 10 : 4 + rng() % 12);
        build_huff_table(lengths.data(), t, n);
        for (uint32_t bits = 0; bits < 0x10000; ++bits) {
            u->in_buf[0] = uint8_t(bits >> 8);
            u->in_buf[1] = uint8_t(bits);
            u->in_pos = 0;
            u->in_bit = 0;
            uint32_t expected_length;
            uint32_t expected = search(t, bits, expected_length);
            ASSERT_EQ(decode_symbol(*u, t), expected) << "bits " << bits;
            ASSERT_EQ(u->in_pos * 8 + u->in_bit, expected_length) << "bits " << bits;
        }
    }
}

TEST(RarAudio, FirstBytesOfAFreshChannel) {
    AudioState a;
    EXPECT_EQ(decode_audio(a, 0, 0), 0);
    AudioState b;
    EXPECT_EQ(decode_audio(b, 0, 5), 251);
    EXPECT_EQ(b.channels[0].prev_value, -5);
    EXPECT_EQ(b.channels[0].prev_delta, -5);
    EXPECT_EQ(b.cross_delta, -5);
}

TEST(RarAudio, AdaptationCountsBytesPerChannel) {
    AudioState a;
    std::mt19937 rng(9);
    for (int i = 0; i < 63; ++i) decode_audio(a, uint32_t(i % 2), rng() & 0xFF);
    // 32 bytes on channel 0 (adapted once, sums cleared), 31 on channel 1.
    EXPECT_EQ(a.channels[0].byte_count, 32u);
    EXPECT_EQ(a.channels[1].byte_count, 31u);
    for (uint32_t sum : a.channels[0].error_sums) EXPECT_EQ(sum, 0u);
    bool any = false;
    for (uint32_t sum : a.channels[1].error_sums) any = any || sum != 0;
    EXPECT_TRUE(any);
    decode_audio(a, 1, 7);
    for (uint32_t sum : a.channels[1].error_sums) EXPECT_EQ(sum, 0u);
}

TEST(RarAudio, WeightsStayWithinTheirLimits) {
    std::mt19937 rng(1);
    for (int round = 0; round < 20; ++round) {
        AudioState a;
        for (int i = 0; i < 20000; ++i) {
            // Long runs of one kind of signal push the weights to their ends.
            uint32_t d = (i / 500) % 2 ? (rng() & 0xFF) : uint32_t((i * (round + 1)) & 0xFF);
            decode_audio(a, uint32_t(i % 3), d);
            for (int c = 0; c < 3; ++c)
                for (int32_t w : a.channels[c].weights) {
                    ASSERT_GE(w, -17);
                    ASSERT_LE(w, 16);
                }
        }
    }
    // At the limits: a weight of 16 is not raised, one of -17 not lowered.
    AudioState up;
    up.channels[0].weights[0] = 16;
    up.channels[0].byte_count = 31;
    for (uint32_t& s : up.channels[0].error_sums) s = 1000;
    up.channels[0].error_sums[2] = 0;   // "raise w1" wins
    up.channels[0].prev_delta = 0;
    decode_audio(up, 0, 0);
    // The delta 0 adds |e| = 0 to every sum, so index 2 still wins.
    EXPECT_EQ(up.channels[0].weights[0], 16);
    AudioState down;
    down.channels[0].weights[4] = -17;
    down.channels[0].byte_count = 31;
    for (uint32_t& s : down.channels[0].error_sums) s = 1000;
    down.channels[0].error_sums[9] = 0;   // "lower w5" wins
    decode_audio(down, 0, 0);
    EXPECT_EQ(down.channels[0].weights[4], -17);
    AudioState normal;
    normal.channels[0].byte_count = 31;
    for (uint32_t& s : normal.channels[0].error_sums) s = 1000;
    normal.channels[0].error_sums[9] = 0;
    decode_audio(normal, 0, 0);
    EXPECT_EQ(normal.channels[0].weights[4], -1);
}

// The predictor worked out one byte at a time in plain 32-bit arithmetic,
// the way the format describes it.
struct PlainChannel {
    int32_t w[5] = {}, h[4] = {}, prev_delta = 0, prev_value = 0;
    uint32_t sums[11] = {}, count = 0;
};

uint8_t plain_audio(PlainChannel& v, int32_t& cross, uint32_t d) {
    ++v.count;
    v.h[3] = v.h[2];
    v.h[2] = v.h[1];
    v.h[1] = v.prev_delta - v.h[0];
    v.h[0] = v.prev_delta;
    int32_t p = 8 * v.prev_value + v.w[0] * v.h[0] + v.w[1] * v.h[1] + v.w[2] * v.h[2] + v.w[3] * v.h[3] +
                v.w[4] * cross;
    p = (p >> 3) & 0xFF;
    int32_t value = p - int32_t(d);
    int32_t e = int32_t(int8_t(uint8_t(d))) * 8;
    const int32_t terms[5] = {v.h[0], v.h[1], v.h[2], v.h[3], cross};
    v.sums[0] += uint32_t(std::abs(e));
    for (int k = 0; k < 5; ++k) {
        v.sums[1 + 2 * k] += uint32_t(std::abs(e - terms[k]));
        v.sums[2 + 2 * k] += uint32_t(std::abs(e + terms[k]));
    }
    v.prev_delta = int32_t(int8_t(uint8_t(value - v.prev_value)));
    cross = v.prev_delta;
    v.prev_value = value;
    if (v.count % 32 == 0) {
        int best = 0;
        for (int k = 1; k < 11; ++k)
            if (v.sums[k] < v.sums[best]) best = k;
        for (uint32_t& sum : v.sums) sum = 0;
        if (best > 0) {
            int32_t& w = v.w[(best - 1) / 2];
            if (best % 2 == 1 && w >= -16) --w;
            if (best % 2 == 0 && w < 16) ++w;
        }
    }
    return uint8_t(value);
}

// Every byte and every part of the state against the plain arithmetic, on
// one to four channels, for random deltas and for the extremes that drive
// the error sums and the history terms as high as they go.
TEST(RarAudio, PredictorMatchesThePlainArithmetic) {
    std::mt19937 rng(31);
    const uint8_t extremes[] = {0x80, 0x7F, 0x00, 0xFF, 0x81, 0x01};
    for (int style = 0; style < 4; ++style) {
        for (uint32_t channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(testing::Message() << "style " << style << ", channels " << channels);
            AudioState state;
            PlainChannel plain[4];
            int32_t cross = 0;
            for (int i = 0; i < 6000; ++i) {
                uint32_t d = style == 0   ? rng() & 0xFF
                             : style == 1 ? extremes[(i / 2) % 2]
                             : style == 2 ? extremes[rng() % 6]
                                          : uint32_t((i % 64) < 32 ? 0x80 : 0x7F);
                uint32_t c = uint32_t(i) % channels;
                ASSERT_EQ(decode_audio(state, c, d), plain_audio(plain[c], cross, d)) << "byte " << i;
                const AudioChannel& got = state.channels[c];
                ASSERT_EQ(state.cross_delta, cross);
                ASSERT_EQ(got.prev_value, plain[c].prev_value);
                ASSERT_EQ(got.prev_delta, plain[c].prev_delta);
                ASSERT_EQ(got.byte_count, plain[c].count);
                for (int k = 0; k < 5; ++k) ASSERT_EQ(got.weights[k], plain[c].w[k]) << "weight " << k;
                for (int k = 0; k < 4; ++k) ASSERT_EQ(got.hist[k], plain[c].h[k]) << "term " << k;
                for (int k = 0; k < 11; ++k) ASSERT_EQ(got.error_sums[k], plain[c].sums[k]) << "sum " << k;
            }
        }
    }
}

TEST(RarAudio, EqualErrorSumsChangeNothing) {
    AudioState a;
    a.channels[0].byte_count = 31;
    a.channels[0].weights[2] = 3;
    decode_audio(a, 0, 0);   // all sums stay 0: index 0 wins
    const int32_t expected[5] = {0, 0, 3, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.channels[0].weights[i], expected[i]);
}

}  // namespace
