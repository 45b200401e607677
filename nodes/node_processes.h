// The per-sample behaviour of every node type with a process.
#pragma once

#include "nodes/node.h"

// Generators.
float processNoise(Node& node);
float processSaw(Node& node);
float processTriangle(Node& node);
float processSquare(Node& node);
float processSine(Node& node);
float processAdditive(Node& node);
float processSqrtSine(Node& node);
float processConstant(Node& node);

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

// Voice-state nodes.
float processAdsr(Node& node);
float processSampleHold(Node& node);
float processPluck(Node& node);

// Types without behaviour: silent, so that a graph built in memory that holds one still has
// a defined result. The loader refuses such trees.
float processSilent(Node& node);
