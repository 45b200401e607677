/*
 * Cuts the byte length into blocks of kBlockBytes, renders each into the sink's buffer and reports
 * its byte count: 100000 bytes give 44112, 44112, then 11776.
 */
#include "player/block_loop.h"

#include "sequencer/block_renderer.h"

uint32_t songByteLength(const Song& song) {
    return static_cast<uint32_t>(song.samplesPerRow) * static_cast<uint32_t>(song.orderCount) * 256u;
}

void renderSongBlocks(Song& song, BlockSink& sink, uint32_t totalBytes) {
    uint32_t written = 0;
    do {
        uint32_t n = kBlockBytes;
        if (written + n > totalBytes) n = totalBytes - written;
        int16_t* data = sink.blockBuffer();
        renderBlock(song, data, static_cast<int32_t>(n / 4));
        written += n;
        sink.blockRendered(data, n);
    } while (written < totalBytes);
}
