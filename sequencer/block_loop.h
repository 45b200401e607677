// The one loop that turns a whole song into blocks, shared by the player and the tools.
#pragma once

#include <cstdint>

#include "core/constants.h"
#include "song/song.h"

// orderCount x 64 rows x samplesPerRow frames.
uint32_t songFrameCount(const Song& song);

// Where the blocks go. `blockBuffer` gives room for kBlockFrames PCM frames; `blockRendered`
// receives the frames just rendered into it (a full block, or the shorter last one).
// `wantsMore` is asked after each block: a sink that can take no more (an audio device that
// failed) ends the loop early.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual int16_t* blockBuffer() = 0;
    virtual void blockRendered(int16_t* data, int32_t frames) = 0;
    virtual bool wantsMore() const { return true; }
};

// Renders `totalFrames` frames (the whole song by default) block by block, or until the sink
// wants no more; the body runs at least once, as the player's loop does.
void renderSongBlocks(Song& song, BlockSink& sink, uint32_t totalFrames);
inline void renderSongBlocks(Song& song, BlockSink& sink) { renderSongBlocks(song, sink, songFrameCount(song)); }
