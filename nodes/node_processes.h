// The behaviour of every node type with a process: per sample (processX, through the node
// pointers) and over a chunk of one voice's samples (chunkX, through the input chunks).
#pragma once

#include <cstdint>

#include "core/float_math.h"
#include "core/param_problem.h"
#include "nodes/node.h"

// Returns the value the voice stored; writes nothing.
float processTerminal(Node& node);

// Generators.
float processNoise(Node& node);
void chunkNoise(Node& node, int32_t slot, int32_t frames);
float processSaw(Node& node);
void chunkSaw(Node& node, int32_t slot, int32_t frames);
float processTriangle(Node& node);
void chunkTriangle(Node& node, int32_t slot, int32_t frames);
float processSquare(Node& node);
void chunkSquare(Node& node, int32_t slot, int32_t frames);
float processSine(Node& node);
void chunkSine(Node& node, int32_t slot, int32_t frames);
float processAdditive(Node& node);
void chunkAdditive(Node& node, int32_t slot, int32_t frames);
// One sample of an Additive node for input x; reads only the node's parameters.
float additiveSample(const Node& node, float x);
float processSqrtSine(Node& node);
void chunkSqrtSine(Node& node, int32_t slot, int32_t frames);
float processConstant(Node& node);
void chunkConstant(Node& node, int32_t slot, int32_t frames);
// A Noise node reads its table at trunc(t * 65536), with t from the frequency and the phase:
// both must be finite (pinned by Loader.RefusesEveryBrokenLimitAtItsByte, "Noise ...").
bool checkNoise(const Node& node, ParamProblem& problem);

// LFOs, combiners and shapers.
float processLfoTriangle(Node& node);
void chunkLfoTriangle(Node& node, int32_t slot, int32_t frames);
float processLfoSquare(Node& node);
void chunkLfoSquare(Node& node, int32_t slot, int32_t frames);
float processLfoSine(Node& node);
void chunkLfoSine(Node& node, int32_t slot, int32_t frames);
float processLfoSinc(Node& node);
void chunkLfoSinc(Node& node, int32_t slot, int32_t frames);
float processAdd(Node& node);
void chunkAdd(Node& node, int32_t slot, int32_t frames);
float processMultiply(Node& node);
void chunkMultiply(Node& node, int32_t slot, int32_t frames);
float processMax(Node& node);
void chunkMax(Node& node, int32_t slot, int32_t frames);
float processWaveshaper(Node& node);
void chunkWaveshaper(Node& node, int32_t slot, int32_t frames);
float processSaturator(Node& node);
void chunkSaturator(Node& node, int32_t slot, int32_t frames);

// Filters (all seven types).
float processFilter(Node& node);
void chunkFilter(Node& node, int32_t slot, int32_t frames);
// Both filter stages of the slot start again from the template.
void resetFilterSlot(Node& node, int32_t slot);

// Voice-state nodes.
float processAdsr(Node& node);
void chunkAdsr(Node& node, int32_t slot, int32_t frames);
// An Adsr's output: its envelope's level times the input.
inline float adsrSample(float level, float x) { return r(static_cast<double>(level) * x); }
float processSampleHold(Node& node);
void chunkSampleHold(Node& node, int32_t slot, int32_t frames);
float processPluck(Node& node);
void chunkPluck(Node& node, int32_t slot, int32_t frames);
// Voice start and release: the slot's envelope to attack or release, the hold counter to 0,
// the string line to its noise burst; the last two also reset their filter stages, as every
// processor but Adsr does.
void startAdsrSlot(Node& node, int32_t slot);
void releaseAdsrSlot(Node& node, int32_t slot);
void startSampleHoldSlot(Node& node, int32_t slot);
void startPluckSlot(Node& node, int32_t slot);

// The process of every type without behaviour: output 0, slot copied from inputA.
float processSilent(Node& node);
void chunkSilent(Node& node, int32_t slot, int32_t frames);
