#include "core/envelope.h"

void stepEnvelope(Envelope& envelope) {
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

void startRamp(Envelope& envelope, int32_t length) {
    envelope.state = EnvelopeState::kAttack;
    envelope.level = 0.0f;
    envelope.attackRate = static_cast<float>(1.0 / static_cast<double>(length));
    envelope.decayRate = 0.0f;
    envelope.releaseRate = 0.0f;
    envelope.peak = 1.0f;
    envelope.sustain = 1.0f;
}
