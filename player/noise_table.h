// The process-wide table of white noise read by the noise generator and the plucked string.
#pragma once

#include <cstdint>

constexpr int kNoiseTableSize = 65536;

extern int32_t NoiseTable[kNoiseTableSize];

// Entry i = (rand() mod 32767) * 2 - 32768 for successive values of the unseeded rand().
// Called once, before any song is loaded.
void fillNoiseTable();
