// TODO(sequencer): channels and buses.
#include "sequencer/block_renderer.h"

#include <cstring>

void renderBlock(Song& song, int16_t* out, int32_t frameCount) {
    std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frameCount));
    song.blockStart = song.position;
    advanceClock(song, frameCount);
}

void advanceClock(Song&, int32_t) {}
