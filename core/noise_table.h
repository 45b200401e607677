// The process-wide table of white noise read by the noise generator and the plucked string.
#pragma once

#include <cstdint>

constexpr int kNoiseTableSize = 65536;

struct NoiseTable {
    int32_t values[kNoiseTableSize];
    float levels[kNoiseTableSize];  // each value / 32767 in double, rounded to float once
    int32_t operator[](int index) const { return values[index]; }
};

// Entry i = (rand() mod 32767) * 2 - 32768 for successive values of the unseeded rand().
// Filled on the first call, before it returns to any caller, and never changed afterwards.
const NoiseTable& noiseTable();
