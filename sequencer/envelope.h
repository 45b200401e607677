// Linear ADSR envelope step and the 0-to-1 ramp that every slide uses.
#pragma once

#include <cstdint>

#include "song/song.h"

// One sample. Each new level is rounded to float before it is compared with its bound.
void stepEnvelope(Envelope& envelope);

// Attack from 0 to 1 in `length` steps (rate 1/length as float; +inf for 0), then one decay
// step into sustain, where the owner ends the ramp.
void startRamp(Envelope& envelope, int32_t length);
