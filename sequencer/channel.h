// A sequencer channel: executes its track's row commands and mixes its voices into the buses.
#pragma once

#include <cstdint>

#include "sequencer/deferred_tone.h"
#include "song/song.h"

// The channel's gains: an equal-power dry pair and a linear send pair.
struct MixGains {
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    float sendLeftGain = 0.0f;
    float sendRightGain = 0.0f;
};

// Dry gains sqrt(1 - pan) * volume and sqrt(pan) * volume, send gains sendAmount * (1 - pan)
// and sendAmount * pan, each formed in double and rounded once. The send pair is 0 when the
// channel has no send bus to add into.
MixGains computeMixGains(const Channel& channel, bool hasSend);

// Renders one block of channel `channelIndex`: row commands at the first sample of each row,
// voices, slides, and the channel's own walk of the clock from song.blockStart. Adds into
// frames 0..frameCount-1 of `masterInput` and of its send bus's input; never overwrites.
// A channel whose volume and send amount are both 0 at the start of the block does nothing.
void renderChannel(int channelIndex, int32_t frameCount, Song& song, StereoFrame* masterInput);

// A channel's block kept to be mixed later, when channels render on several threads: the gains
// of every sample and, chunk by chunk, how many samples each voice rendered and their outputs.
struct LoggedChunk {
    int32_t start;                                 // the chunk's first sample in the block
    int16_t voiceFrames[kVoicesPerChannel];        // voice v rendered samples start.. start+n
    DeferredTone deferred[kVoicesPerChannel];      // as the voices' chunks had them
};
struct ChannelLog {
    int32_t frames = 0;           // samples logged; 0 when the channel was skipped
    StereoFrame* send = nullptr;  // the channel's send bus input, nullptr when it sends nowhere
    LoggedChunk* chunks = nullptr;  // room for chunkCapacity (see loggedChunkCapacity)
    int32_t chunkCapacity = 0;
    int32_t chunkCount = 0;
    MixGains gains[kBlockFrames];
    float output[kVoicesPerChannel][kBlockFrames];
};

// The most chunks a block of a song with rows of `samplesPerRow` samples can take: a chunk ends
// at a row start, after kChunkFrames samples or at the end of the block.
int32_t loggedChunkCapacity(int32_t samplesPerRow);

// Renders the block as renderChannel does (frameCount at most kBlockFrames), but logs what it
// would have mixed instead of touching the bus inputs.
void renderChannelToLog(int channelIndex, int32_t frameCount, Song& song, ChannelLog& log);

// Adds samples [from, to) of a logged block into `masterInput` and the send input: the same sums,
// in the same order, as renderChannel would have made. Each sample's sums are apart from every
// other sample's, so separate ranges may be mixed on separate threads.
void mixChannelLog(const ChannelLog& log, StereoFrame* masterInput, int32_t from, int32_t to);
