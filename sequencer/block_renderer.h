// Renders one block of the song into 16-bit stereo PCM and advances the song clock.
#pragma once

#include <cstdint>

#include "core/constants.h"
#include "song/song.h"

// Writes frameCount interleaved left/right samples to `out`. The song must have a master bus
// unit (the loader guarantees it).
void renderBlock(Song& song, int16_t* out, int32_t frameCount);

// The channels' part of a block: adds every channel, in order, into the master bus input and the
// send bus inputs. The plain one renders channel after channel on the calling thread.
class ChannelStage {
public:
    virtual ~ChannelStage() = default;
    virtual void renderChannels(Song& song, int32_t frameCount, StereoFrame* masterInput) = 0;
};

// renderBlock with the channels rendered by `channels`.
void renderBlock(Song& song, int16_t* out, int32_t frameCount, ChannelStage& channels);

// Moves `position` on by frameCount samples; a pattern end takes the order from blockStart.
void advanceClock(Song& song, int32_t frameCount);
