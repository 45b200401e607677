/*
 * Holds the shared noise table; its entries are even, from -32768 to 32764.
 */
#include "player/noise_table.h"

#include <cstdlib>

int32_t NoiseTable[kNoiseTableSize];

void fillNoiseTable() {
    for (int32_t& entry : NoiseTable) entry = (std::rand() % 32767) * 2 - 32768;
}
