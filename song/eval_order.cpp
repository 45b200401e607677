#include "song/eval_order.h"

#include <algorithm>

void placeNode(Node* node, std::vector<Node*>& order) {
    if (node == nullptr) return;
    if (std::find(order.begin(), order.end(), node) != order.end()) return;
    if (node->inputCount > 0) placeNode(node->inputA, order);
    if (node->inputCount > 1) placeNode(node->inputB, order);
    order.push_back(node);
}

bool buildEvalOrder(Instrument& instrument) {
    std::vector<Node*> order;
    placeNode(instrument.root, order);
    if (order.empty() || order.front() != instrument.terminals[0]) return false;
    for (size_t i = 0; i < order.size(); ++i) order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
    instrument.terminals[0] = order.front();
    instrument.runsInChunks = planChunks(instrument);
    return true;
}

bool planChunks(Instrument& instrument) {
    const auto holds = [](const std::vector<const Node*>& nodes, const Node* node) {
        return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
    };
    std::vector<const Node*> ready(instrument.terminals, instrument.terminals + kTerminalCount);
    std::vector<const Node*> voiceSlotted{instrument.terminals[0], instrument.terminals[1]};
    for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
        if (node->type == NodeType::Terminal && holds(ready, node)) continue;
        if (node->inputA == nullptr || !holds(ready, node->inputA) || !holds(voiceSlotted, node->inputA)) return false;
        if (node->inputB != nullptr && !holds(ready, node->inputB)) return false;
        node->chunkA = node->inputA->chunk;
        node->voiceTime = instrument.terminals[1]->chunk;
        node->chunkB = node->inputB != nullptr ? node->inputB->chunk : kSilentChunk;
        ready.push_back(node);
        voiceSlotted.push_back(node);
    }
    return true;
}

size_t giveTimedMemos(Song& song, size_t memory, size_t budget) {
    int given = 0;
    for (Instrument& instrument : song.instruments) {
        if (!instrument.runsInChunks) continue;
        for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
            if (given == kMaxTimedMemos) return memory;
            if (!isFilterType(node->type) || node->inputB == nullptr || node->inputB->type == NodeType::Terminal) continue;
            if (node->timedMemo || memory + kTimedMemoBytes > budget) continue;
            node->timedMemo.reset(new CoefficientMemo[kTimedMemoFrames]());
            memory += kTimedMemoBytes;
            ++given;
        }
    }
    return memory;
}
