// The audio mode's predictor: each delta symbol becomes one byte through an
// adaptive linear prediction over the channel's recent deltas, whose weights
// move every 32 bytes towards the adjustment that would have erred least.
// The arithmetic is ChannelPredictor's, inline in rar_internal.h so that the
// decoder's loop keeps a channel in registers; here it is applied to one
// byte of any channel.
#include "rar/rar_internal.h"

void reset_audio(AudioState& audio) { audio = AudioState{}; }

uint8_t decode_audio(AudioState& audio, uint32_t channel, uint32_t delta) {
    AudioChannel& record = audio.channels[channel & 3];
    ChannelPredictor v(record);
    uint8_t byte = v.next(audio.cross_delta, delta);
    v.store(record);
    return byte;
}
