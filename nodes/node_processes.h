// The per-sample behaviour of every node type with a process.
#pragma once

#include <cstdint>

#include "core/param_problem.h"
#include "nodes/node.h"

// Returns the value the voice stored; writes nothing.
float processTerminal(Node& node);

// Generators.
float processNoise(Node& node);
float processSaw(Node& node);
float processTriangle(Node& node);
float processSquare(Node& node);
float processSine(Node& node);
float processAdditive(Node& node);
float processSqrtSine(Node& node);
float processConstant(Node& node);
// A Noise node reads its table at trunc(t * 65536), with t from the frequency and the phase:
// both must be finite (pinned by Loader.RefusesEveryBrokenLimitAtItsByte, "Noise ...").
bool checkNoise(const Node& node, ParamProblem& problem);

// LFOs, combiners and shapers.
float processLfoTriangle(Node& node);
float processLfoSquare(Node& node);
float processLfoSine(Node& node);
float processLfoSinc(Node& node);
float processAdd(Node& node);
float processMultiply(Node& node);
float processMax(Node& node);
float processWaveshaper(Node& node);
float processSaturator(Node& node);

// Filters (all seven types).
float processFilter(Node& node);
// Both filter stages of the slot start again from the template.
void resetFilterSlot(Node& node, int32_t slot);

// Voice-state nodes.
float processAdsr(Node& node);
float processSampleHold(Node& node);
float processPluck(Node& node);
// Voice start and release: the slot's envelope to attack or release, the hold counter to 0,
// the string line to its noise burst; the last two also reset their filter stages, as every
// processor but Adsr does.
void startAdsrSlot(Node& node, int32_t slot);
void releaseAdsrSlot(Node& node, int32_t slot);
void startSampleHoldSlot(Node& node, int32_t slot);
void startPluckSlot(Node& node, int32_t slot);

// The process of every type without behaviour: output 0, slot copied from inputA.
float processSilent(Node& node);
