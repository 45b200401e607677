// Turning one node record of a song stream into a ready node: group defaults, default wiring to
// the instrument's terminals, stored parameters and the values derived once at load time.
#pragma once

#include <cstdint>

#include "nodes/node.h"

// A node of type `type` built from its record. `flags` bit 0 / bit 1 announce inputA / inputB
// subtrees; only the inputCount of generators and filters depends on them here, the loader
// attaches the subtrees afterwards. `block` holds nodeParamCount(type) values in stream order.
// Default inputs are taken from `terminals`. nullptr when memory runs out.
Node* buildNode(NodeType type, uint8_t flags, const float* block, Node* const (&terminals)[kTerminalCount]);

// Generators except SqrtSine: params[1] from octave (params[3]), semitone (params[4]) and fine
// (params[5], hundredths of a semitone); octave 0 semitone 0 is 440 Hz.
void precomputeFrequency(Node& node);

// LFOs: a stored phase above 1 marks a unipolar LFO whose phase is the value less 100.
void decodeLfoPhase(Node& node);

// Processor group: the filter template (copied into every stage), the mix and the Adsr rates.
void initProcessorNode(Node& node);
