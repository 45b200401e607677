// Biquad filter nodes: cutoff mapping, cookbook coefficients, the stage step.
#pragma once

#include "core/float_math.h"
#include "nodes/node.h"

// Cutoff in hertz for a cutoff control and a modulation value (the filter envelope), >= 1.
float filterCutoff(float cutoff, float modulation);

// Cutoff in hertz at construction: the same mapping without the modulation term and the clamp.
float loadTimeCutoff(float cutoff);

// Each writes b0, b1, b2, a0, a1, a2 of the stage and nothing else.
void lowpassCoefficients(BiquadStage& stage, float fc, float resonance);
void highpassCoefficients(BiquadStage& stage, float fc, float resonance);
void notchCoefficients(BiquadStage& stage, float fc, float resonance);
void filter31Coefficients(BiquadStage& stage, float fc, float resonance);
void bandpassCoefficients(BiquadStage& stage, float fc, float resonance);
void lowShelfCoefficients(BiquadStage& stage, float fc, float resonance, float shelfGain);
void highShelfCoefficients(BiquadStage& stage, float fc, float resonance, float shelfGain);

constexpr uint32_t kFloatExponentMask = 0x7F800000u;

// One Direct Form I step with input gain, for a sample at a time; the result is left in
// stage.y. Subnormal results are flushed to +0. The chunk loop in filters.cpp does the same
// arithmetic with its stages in locals.
inline void stepBiquad(BiquadStage& stage, float x) {
    stage.x2 = stage.x1;
    stage.x1 = stage.x0;
    stage.y2 = stage.y1;
    stage.y1 = stage.y0;
    stage.x0 = r(static_cast<double>(stage.inputGain) * x);
    float y = r(static_cast<double>(stage.b0) * stage.x0 + static_cast<double>(stage.b1) * stage.x1 +
                static_cast<double>(stage.b2) * stage.x2 - static_cast<double>(stage.a1) * stage.y1 -
                static_cast<double>(stage.a2) * stage.y2);
    // Zero and subnormal results (both signs) become +0 so the recursion never crawls through
    // denormals on the way to silence.
    if ((floatBits(y) & kFloatExponentMask) == 0) y = 0.0f;
    stage.y = y;
    stage.y0 = y;
}

