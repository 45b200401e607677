// Biquad filter nodes: cutoff mapping, cookbook coefficients, the stage step.
#pragma once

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

// One Direct Form I step with input gain; the result is left in stage.y. Subnormal results
// are flushed to +0.
void stepBiquad(BiquadStage& stage, float x);
