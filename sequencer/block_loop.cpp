/*
 * Renders a song in blocks of kBlockFrames frames into the sink's buffer. It stops at the song's
 * frame count, or once the sink, asked after each block, wants no more.
 */
#include "sequencer/block_loop.h"

#include "sequencer/block_renderer.h"

uint32_t songFrameCount(const Song& song) {
    return static_cast<uint32_t>(song.samplesPerRow) * static_cast<uint32_t>(song.orderCount) * kRowsPerPattern;
}

void renderSongBlocks(Song& song, BlockSink& sink, uint32_t totalFrames) {
    uint32_t written = 0;
    do {
        uint32_t n = kBlockFrames;
        if (written + n > totalFrames) n = totalFrames - written;
        int16_t* data = sink.blockBuffer();
        renderBlock(song, data, static_cast<int32_t>(n));
        written += n;
        sink.blockRendered(data, static_cast<int32_t>(n));
    } while (written < totalFrames && sink.wantsMore());
}
