// The one loop that turns a whole song into blocks, shared by the player and the tools.
#pragma once

#include <cstdint>

#include "song/song.h"

constexpr uint32_t kBlockBytes = 44112;  // 11028 frames of two 16-bit samples

// orderCount x 64 rows x samplesPerRow frames x 4 bytes; fits in 32 bits for every legal song.
uint32_t songByteLength(const Song& song);

// Where the blocks go. `blockBuffer` gives room for kBlockBytes; `blockRendered` receives
// the bytes just rendered into it (a full block, or the shorter last one).
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual int16_t* blockBuffer() = 0;
    virtual void blockRendered(int16_t* data, uint32_t bytes) = 0;
};

// Renders `totalBytes` bytes (the whole song by default) block by block; the body runs at
// least once, as the player's loop does.
void renderSongBlocks(Song& song, BlockSink& sink, uint32_t totalBytes);
inline void renderSongBlocks(Song& song, BlockSink& sink) {
    renderSongBlocks(song, sink, songByteLength(song));
}
