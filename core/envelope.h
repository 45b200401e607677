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

// One sample. Each new level is rounded to float before it is compared with its bound. Inline:
// every voice and Adsr node steps one per sample.
inline void stepEnvelope(Envelope& envelope) {
    switch (envelope.state) {
        case EnvelopeState::kOff:
            envelope.level = 0.0f;
            break;
        case EnvelopeState::kAttack:
            envelope.level = envelope.level + envelope.attackRate;
            if (envelope.level >= envelope.peak) {
                envelope.level = envelope.peak;
                envelope.state = EnvelopeState::kDecay;
            }
            break;
        case EnvelopeState::kDecay:
            envelope.level = envelope.level - envelope.decayRate;
            if (envelope.level <= envelope.sustain) {
                envelope.level = envelope.sustain;
                envelope.state = EnvelopeState::kSustain;
            }
            break;
        case EnvelopeState::kRelease:
            envelope.level = envelope.level - envelope.releaseRate;
            if (envelope.level <= 0.0f) {
                envelope.level = 0.0f;
                envelope.state = EnvelopeState::kOff;
            }
            break;
        default:  // sustain holds; unknown states are left alone
            break;
    }
}

// Attack from 0 to 1 in `length` steps (rate 1/length as float; +inf for 0), then one decay
// step into sustain, where the owner ends the ramp.
void startRamp(Envelope& envelope, int32_t length);
