// Voice start and release as the nodes of an instrument see them: each type resets or
// releases its own per-slot state, as its row in the type table says.
#pragma once

#include <cstdint>

#include "nodes/node.h"

// Resets slot `slot` of every node in the evaluation list starting at `first`: Adsr
// envelopes to attack, filter stages to their template, SampleHold counters, Pluck lines.
void startVoiceNodes(Node* first, int32_t slot);

// Puts slot `slot` of every Adsr node in the list into release.
void releaseVoiceNodes(Node* first, int32_t slot);

// Runs every node in the list that has a chunk process over `frames` samples of slot `slot`,
// in order: the tree's chunk, once the terminals' chunks hold the voice's values.
void processVoiceChunk(Node* first, int32_t slot, int32_t frames);
