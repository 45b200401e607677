#include "sequencer/block_renderer.h"

#include <cstring>

#include "core/float_math.h"
#include "effects/bus.h"
#include "sequencer/channel.h"
#include "sequencer/song_clock.h"

namespace {

// result * 32767 formed in double, truncated toward zero to int32; the low 16 bits are the
// sample, so values beyond full scale wrap around instead of clipping. A product outside the
// int32 range (or NaN, or an infinity) becomes INT32_MIN, whose low 16 bits are 0: what a
// truncating conversion yields on x86, and in any case defined, unlike the plain C++ cast.
int16_t toPcmSample(float value) {
    const int32_t truncated = truncToInt32(static_cast<double>(value) * 32767.0);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncated) & 0xFFFFu));
}

class SerialChannels final : public ChannelStage {
public:
    void renderChannels(Song& song, int32_t frameCount, StereoFrame* masterInput) override {
        for (int channel = 0; channel < kChannelCount; ++channel) renderChannel(channel, frameCount, song, masterInput);
    }
};

}  // namespace

void renderBlock(Song& song, int16_t* out, int32_t frameCount) {
    SerialChannels channels;
    renderBlock(song, out, frameCount, channels);
}

void renderBlock(Song& song, int16_t* out, int32_t frameCount, ChannelStage& channels) {
    prepareBuses(song.buses, frameCount);
    song.blockStart = song.position;

    EffectUnit* master = song.buses[kMasterBus].get();
    if (master == nullptr) {
        // Nothing to render into: a song without a master unit plays silence.
        std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frameCount > 0 ? frameCount : 0));
        advanceClock(song, frameCount);
        return;
    }

    channels.renderChannels(song, frameCount, master->input);
    runSendBuses(song.buses, song.sendBusCount, frameCount);
    const StereoFrame* result = runMasterBus(song.buses[kMasterBus], frameCount);

    for (int32_t i = 0; i < frameCount; ++i) {
        out[2 * i] = toPcmSample(result[i].left);
        out[2 * i + 1] = toPcmSample(result[i].right);
    }
    advanceClock(song, frameCount);
}

void advanceClock(Song& song, int32_t frameCount) {
    SongClock(song).advance(song.position, frameCount, song.blockStart);
}
