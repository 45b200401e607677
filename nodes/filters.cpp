// TODO(nodes): behaviour not written yet.
#include "nodes/node_processes.h"

float processFilter(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }

#include "nodes/filters.h"

float filterCutoff(float, float) { return 1.0f; }
void lowpassCoefficients(BiquadStage&, float, float) {}
void highpassCoefficients(BiquadStage&, float, float) {}
void notchCoefficients(BiquadStage&, float, float) {}
void filter31Coefficients(BiquadStage&, float, float) {}
void bandpassCoefficients(BiquadStage&, float, float) {}
void lowShelfCoefficients(BiquadStage&, float, float, float) {}
void highShelfCoefficients(BiquadStage&, float, float, float) {}
void stepBiquad(BiquadStage&, float) {}
