// The player's whole run: banner, noise table, load, play, wait, release.
#pragma once

#include <cstddef>
#include <cstdint>

// Always returns 0.
int runPlayer(const uint8_t* stream, size_t length);
