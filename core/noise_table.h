// The process-wide table of white noise read by the noise generator and the plucked string.
#pragma once

#include <cstdint>

constexpr int kNoiseTableSize = 65536;

struct NoiseTable {
    int32_t values[kNoiseTableSize];
    int32_t operator[](int index) const { return values[index]; }
};

// Entry i = (rand() mod 32767) * 2 - 32768 for successive values of the unseeded rand().
// Filled on the first call, before it returns to any caller, and never changed afterwards.
const NoiseTable& noiseTable();
