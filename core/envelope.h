// The linear ADSR envelope record, its per-sample step and the 0-to-1 ramp that every slide
// uses. Amplitude and filter envelopes, Adsr nodes and channel slides all share it.
#pragma once

#include <cstdint>

// state: -1 off, 0 attack, 1 decay, 2 sustain, 3 release.
struct Envelope {
    int32_t state = -1;
    float level = 0.0f;
    float attackRate = 0.0f;
    float decayRate = 0.0f;
    float releaseRate = 0.0f;
    float peak = 0.0f;
    float sustain = 0.0f;
};

namespace EnvelopeState {
constexpr int32_t kOff = -1;
constexpr int32_t kAttack = 0;
constexpr int32_t kDecay = 1;
constexpr int32_t kSustain = 2;
constexpr int32_t kRelease = 3;
}  // namespace EnvelopeState

// One sample. Each new level is rounded to float before it is compared with its bound.
void stepEnvelope(Envelope& envelope);

// Attack from 0 to 1 in `length` steps (rate 1/length as float; +inf for 0), then one decay
// step into sustain, where the owner ends the ramp.
void startRamp(Envelope& envelope, int32_t length);
