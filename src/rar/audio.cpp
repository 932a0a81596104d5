// The audio mode's predictor: each delta symbol becomes one byte through an
// adaptive linear prediction over the channel's recent deltas, whose weights
// move every 32 bytes towards the adjustment that would have erred least.
#include "rar/rar_internal.h"

#include <cstdlib>

void reset_audio(AudioState& audio) { audio = AudioState{}; }

uint8_t decode_audio(AudioState& audio, uint32_t channel, uint32_t delta) {
    AudioChannel& v = audio.channels[channel & 3];
    int32_t* w = v.weights;
    int32_t* h = v.hist;   // h[0..3] are the terms h1..h4
    ++v.byte_count;

    h[3] = h[2];
    h[2] = h[1];
    h[1] = v.prev_delta - h[0];
    h[0] = v.prev_delta;

    int32_t cross = audio.cross_delta;
    int32_t prediction = 8 * v.prev_value + w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3] +
                         w[4] * cross;
    prediction = (prediction >> 3) & 0xFF;
    int32_t value = prediction - int32_t(delta & 0xFF);

    int32_t e = int32_t(int8_t(uint8_t(delta))) * 8;
    const int32_t terms[5] = {h[0], h[1], h[2], h[3], cross};
    v.error_sums[0] += uint32_t(std::abs(e));
    for (int t = 0; t < 5; ++t) {
        v.error_sums[1 + 2 * t] += uint32_t(std::abs(e - terms[t]));
        v.error_sums[2 + 2 * t] += uint32_t(std::abs(e + terms[t]));
    }

    int32_t new_delta = int32_t(int8_t(uint8_t((value - v.prev_value) & 0xFF)));
    v.prev_delta = new_delta;
    audio.cross_delta = new_delta;
    v.prev_value = value;

    if (v.byte_count % 32 == 0) {
        uint32_t best = 0;
        for (uint32_t k = 1; k < 11; ++k)
            if (v.error_sums[k] < v.error_sums[best]) best = k;
        for (uint32_t& sum : v.error_sums) sum = 0;
        if (best != 0) {
            int32_t& weight = w[(best - 1) / 2];
            // Odd candidates lower a weight, even ones raise it; both stop
            // at the edges so every weight stays within -17..16.
            if (best % 2 == 1) {
                if (weight >= -16) --weight;
            } else {
                if (weight < 16) ++weight;
            }
        }
    }
    return uint8_t(value & 0xFF);
}
