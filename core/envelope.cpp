/*
 * Sets an envelope up as the shared linear 0-to-1 slide ramp.
 */
#include "core/envelope.h"

void startRamp(Envelope& envelope, int32_t length) {
    envelope.state = EnvelopeState::kAttack;
    envelope.level = 0.0f;
    // Length 4 gives rate 0.25, reaching 1 on step four.
    envelope.attackRate = static_cast<float>(1.0 / static_cast<double>(length));
    envelope.decayRate = 0.0f;
    envelope.releaseRate = 0.0f;
    envelope.peak = 1.0f;
    envelope.sustain = 1.0f;
}
