// The process contract shared by every node behaviour: take the voice slot and value of
// inputA, read inputB, store the result. A missing input reads as 0 (the loader never builds
// such a node, but a graph made in code may).
#pragma once

#include "core/float_math.h"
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

// The two forms of a node whose behaviour is one sample of `Kernel(node, slot, a, b)`, with a and
// b its inputs' values (b is 0 without inputB): per sample through the node pointers, and a
// chunk through the input chunks. Both run the same kernel, so they give the same bits.
template <float (*Kernel)(Node&, int32_t, float, float)>
float processSample(Node& node) {
    const float a = takeInputA(node);
    return store(node, Kernel(node, node.voiceSlot, a, inputBValue(node)));
}

template <float (*Kernel)(Node&, int32_t, float, float)>
void processChunk(Node& node, int32_t slot, int32_t frames) {
    const float* a = node.chunkA;
    const float* b = node.chunkB;
    float* out = node.chunk;
    for (int32_t k = 0; k < frames; ++k) out[k] = Kernel(node, slot, a[k], b[k]);
}

// Which input a node with a value memo is a function of.
enum class KeyInput { A, B };

// The node's value memo, emptied when the parameters it was filled for have changed; nullptr
// when the node has none.
TimedValue* valueMemoFor(Node& node);

// The chunk form of a node that is a function of one input (`Key`) and its parameters: at voice
// times within its memo, a value is answered from there when the memo holds the input's exact
// bits, and kept there otherwise.
template <float (*Kernel)(Node&, int32_t, float, float), KeyInput Key>
void processChunkByTime(Node& node, int32_t slot, int32_t frames) {
    TimedValue* memo = valueMemoFor(node);
    if (memo == nullptr) {
        processChunk<Kernel>(node, slot, frames);
        return;
    }
    const float* a = node.chunkA;
    const float* b = node.chunkB;
    const float* time = node.voiceTime;
    float* out = node.chunk;
    for (int32_t k = 0; k < frames; ++k) {
        if (!(time[k] >= 0.0f && time[k] < static_cast<float>(kValueMemoFrames))) {
            out[k] = Kernel(node, slot, a[k], b[k]);
            continue;
        }
        TimedValue& entry = memo[static_cast<int32_t>(time[k])];
        const uint32_t bits = floatBits(Key == KeyInput::A ? a[k] : b[k]);
        if (entry.input != bits) entry = {bits, Kernel(node, slot, a[k], b[k])};
        out[k] = entry.value;
    }
}

}  // namespace node_io
