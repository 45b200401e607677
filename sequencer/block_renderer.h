// Renders one block of the song into 16-bit stereo PCM and advances the song clock.
#pragma once

#include <cstdint>

#include "core/constants.h"
#include "song/song.h"

// Writes frameCount interleaved left/right samples to `out`. The song must have a master bus
// unit (the loader guarantees it).
void renderBlock(Song& song, int16_t* out, int32_t frameCount);

// Moves `position` on by frameCount samples; a pattern end takes the order from blockStart.
void advanceClock(Song& song, int32_t frameCount);
