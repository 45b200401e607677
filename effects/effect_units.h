// The block functions of the effect types that have one.
#pragma once

#include "song/song.h"

enum EffectType : uint8_t {
    Distortion = 1,
    Delay = 4,
    Compressor = 10,
};

constexpr int kEffectTypeCount = 18;   // types 0..17; only 1, 4 and 10 have a process
constexpr uint8_t kEffectChainEnd = 255;

void processDistortion(EffectUnit& unit, int32_t frameCount);
void processDelay(EffectUnit& unit, int32_t frameCount);
void processCompressor(EffectUnit& unit, int32_t frameCount);
