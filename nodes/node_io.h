// The process contract shared by every node behaviour: take the voice slot and value of
// inputA, read inputB, store the result. A missing input reads as 0 (the loader never builds
// such a node, but a graph made in code may).
#pragma once

#include "nodes/node.h"

namespace node_io {

// Copies the slot of the voice being evaluated and returns inputA's value.
inline float takeInputA(Node& node) {
    if (node.inputA == nullptr) return 0.0f;
    node.voiceSlot = node.inputA->voiceSlot;
    return node.inputA->output;
}

inline float inputBValue(const Node& node) { return node.inputB != nullptr ? node.inputB->output : 0.0f; }

inline float store(Node& node, float value) {
    node.output = value;
    return value;
}

}  // namespace node_io
