// The player's whole run: banner, noise table, load, play, wait, release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/audio/wave_out.h"

// Plays the song stream once on the system's default output (ALSA's, or Windows' wave mapper). Always returns 0.
int runPlayer(const uint8_t* stream, size_t length);

// The same on the given output (tests use a recording one). Always returns 0.
int runPlayer(const uint8_t* stream, size_t length, WaveOut& output);
