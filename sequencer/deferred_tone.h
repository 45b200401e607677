// A voice whose output over a chunk is a zero whose sign only its tone knows.
//
// An instrument whose whole tree is a root Adsr straight over an Additive tone (a drum that rings
// out, say) is silent once the Adsr sustains at level 0, yet the voice lingers until its channel's
// next note: each sample is still amplitude × (0 × tone), a zero with the tone's sign. That sign
// changes a mix sum only where the sum is −0 (sums start at +0, and x + ±0 is x for every other x),
// so over such a chunk the voice hands on the tone's inputs instead of outputs, and the mix works
// out a sample only where a sum is −0.
#pragma once

#include "core/float_math.h"
#include "nodes/node.h"
#include "nodes/node_processes.h"

struct DeferredTone {
    const Node* tone = nullptr;  // nullptr: the chunk holds the voice's outputs
    float gateLevel = 0.0f;      // the Adsr's level over the chunk: +0 or -0
    float ampLevel = 0.0f;       // the voice's amplitude over the chunk, finite
};

// A voice's sample: its amplitude times its tree's output.
inline float voiceSample(float ampLevel, float signal) {
    return r(static_cast<double>(ampLevel) * static_cast<double>(signal));
}

// The voice's sample for the tone's input x.
inline float deferredSample(const DeferredTone& deferred, float x) {
    return voiceSample(deferred.ampLevel, adsrSample(deferred.gateLevel, additiveSample(*deferred.tone, x)));
}
