// The player's whole run: banner, noise table, load, play, wait, release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/audio/wave_out.h"
#include "player/audio_stream.h"

// Plays the song stream once on the system's default output (ALSA's, or Windows' wave mapper).
// A device that fails or stops playing ends the run early, without a word. Always returns 0.
int runPlayer(const uint8_t* stream, size_t length);

// The same on the given output (tests use a recording one, and a short stall margin). Always
// returns 0.
int runPlayer(const uint8_t* stream, size_t length, WaveOut& output, uint32_t stallMarginMs = kDefaultStallMarginMs);
