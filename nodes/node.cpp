/*
 * Builds and releases instrument graph nodes and keeps their value memos in step with their
 * parameters. createNode fills a value-initialised node with the type table's process pair, or the
 * silent pair, then sets the group's input count and defaults. For Pluck and filter types it also
 * allocates the delay lines or coefficient memo, and it deletes the node and returns nullptr if
 * that allocation fails. freeNodeTree walks a tree depth first and stops at terminals.
 * valueMemoFor hands out a node's value memo only after memoParamsChange has compared the current
 * parameter bits with those recorded, emptying the memo when they differ.
 */
#include "nodes/node.h"

#include <algorithm>
#include <new>

#include "core/float_math.h"
#include "nodes/node_io.h"
#include "nodes/node_processes.h"
#include "nodes/node_types.h"

const float kSilentChunk[kChunkFrames] = {};

Node* createNode(NodeType type) {
    // Value-initialised, as every field of a fresh node must be; nothrow, so that a load can
    // refuse a song when memory runs out, also in a build without exceptions.
    Node* node = new (std::nothrow) Node();
    if (node == nullptr) return nullptr;
    node->type = type;
    const NodeTypeInfo& info = nodeTypeInfo(type);
    node->process = info.process != nullptr ? info.process : processSilent;
    // The chunk entry is chosen by whether info.process exists, so both entries come from the
    // table or both fall back to silence.
    node->processChunk = info.process != nullptr ? info.chunk : chunkSilent;
    switch (info.group) {
        case NodeGroup::Terminal:
            node->inputCount = 0;
            break;
        case NodeGroup::Generator:
            node->inputCount = 1;
            node->params[0] = 1.0f;
            node->params[1] = type == NodeType::SqrtSine ? 1.0f : 440.0f;
            // params[3] is the octave that the noise check reports, defaulted to 3.
            node->params[3] = 3.0f;
            break;
        case NodeGroup::Lfo:
            node->inputCount = 1;
            node->params[0] = 1.0f;
            node->params[1] = 10.0f;
            break;
        case NodeGroup::Combiner:
            node->inputCount = 2;
            break;
        case NodeGroup::Processor:
            node->inputCount = 1;
            node->mix = 1.0f;
            if (type == NodeType::Pluck) {
                node->delayLines.reset(new (std::nothrow) float[kVoiceSlots * kPluckBufferSize]());
                if (!node->delayLines) {
                    // Deleting the node releases whatever its unique_ptr members already hold.
                    delete node;
                    return nullptr;
                }
            }
            if (isFilterType(type)) {
                node->coefficientMemo.reset(new (std::nothrow) CoefficientMemo[kCoefficientMemoSize]());
                if (!node->coefficientMemo) {
                    delete node;
                    return nullptr;
                }
            }
            break;
    }
    return node;
}

void freeNodeTree(Node* node) {
    if (node == nullptr || node->type == NodeType::Terminal) return;
    freeNodeTree(node->inputA);
    freeNodeTree(node->inputB);
    delete node;
}

float processTerminal(Node& node) { return node.output; }

// Types without behaviour: silent, so that a graph built in memory that holds one still has
// a defined result. The loader refuses such trees.
float processSilent(Node& node) {
    if (node.inputA != nullptr) node.voiceSlot = node.inputA->voiceSlot;
    node.output = 0.0f;
    return 0.0f;
}

void chunkSilent(Node& node, int32_t, int32_t frames) {
    for (int32_t k = 0; k < frames; ++k) node.chunk[k] = 0.0f;
}

TimedValue* node_io::valueMemoFor(Node& node) {
    TimedValue* memo = node.valueMemo.get();
    if (memo == nullptr) return nullptr;
    // Four parameters and the unipolar flag key the memo: changing params[1] from 440 to 220 makes
    // memoParamsChange return true, and every entry is reset to kEmptyTimedValue.
    const uint32_t params[kMemoParams] = {floatBits(node.params[0]), floatBits(node.params[1]),
                                          floatBits(node.params[2]), floatBits(node.params[3]),
                                          static_cast<uint32_t>(node.unipolar)};
    if (memoParamsChange(node, params)) std::fill_n(memo, kValueMemoFrames, kEmptyTimedValue);
    return memo;
}

bool memoParamsChange(Node& node, const uint32_t (&params)[kMemoParams]) {
    // On the first call memoParamsValid is false, so the bits are recorded and true is returned,
    // which empties a fresh memo.
    if (node.memoParamsValid && std::equal(params, params + kMemoParams, node.memoParams)) return false;
    std::copy(params, params + kMemoParams, node.memoParams);
    node.memoParamsValid = true;
    return true;
}
