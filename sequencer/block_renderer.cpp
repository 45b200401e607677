#include "sequencer/block_renderer.h"

#include <cstring>

#include "effects/bus.h"
#include "sequencer/channel.h"

namespace {

// result * 32767 formed in double, truncated toward zero to int32; the low 16 bits are the
// sample, so values beyond full scale wrap around instead of clipping. A product outside the
// int32 range (or NaN, or an infinity) becomes INT32_MIN, whose low 16 bits are 0: what a
// truncating conversion yields on x86, and in any case defined, unlike the plain C++ cast.
int16_t toPcmSample(float value) {
    const double scaled = static_cast<double>(value) * 32767.0;
    int32_t truncated = INT32_MIN;
    if (scaled > -2147483649.0 && scaled < 2147483648.0) truncated = static_cast<int32_t>(scaled);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncated) & 0xFFFFu));
}

void advanceRow(Song& song) {
    PlayPosition& position = song.position;
    position.row += 1;
    if (position.row >= kRowsPerPattern) {
        position.row = 0;
        position.order = (song.blockStart.order + 1) % song.orderCount;
    }
}

}  // namespace

void renderBlock(Song& song, int16_t* out, int32_t frameCount) {
    prepareBuses(song, frameCount);
    song.blockStart = song.position;

    EffectUnit* master = song.buses[kMasterBus].get();
    if (master == nullptr) {
        // Nothing to render into: a song without a master unit plays silence.
        std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frameCount > 0 ? frameCount : 0));
        advanceClock(song, frameCount);
        return;
    }

    for (int channel = 0; channel < kChannelCount; ++channel) renderChannel(channel, frameCount, song, master->input);
    runSendBuses(song, frameCount);
    const StereoFrame* result = runMasterBus(song, frameCount);

    for (int32_t i = 0; i < frameCount; ++i) {
        out[2 * i] = toPcmSample(result[i].left);
        out[2 * i + 1] = toPcmSample(result[i].right);
    }
    advanceClock(song, frameCount);
}

void advanceClock(Song& song, int32_t frameCount) {
    const int32_t rowLength = song.samplesPerRow;
    int32_t remaining = frameCount;
    while (remaining >= rowLength) {
        advanceRow(song);
        remaining -= rowLength;
    }
    if (remaining > 0) {
        song.position.rowSample += remaining;
        if (song.position.rowSample >= rowLength) {
            song.position.rowSample -= rowLength;
            advanceRow(song);
        }
    }
}
