#include "song/eval_order.h"

#include <algorithm>
#include <new>

#include "nodes/node_types.h"

void placeNode(Node* node, EvalOrder& order) {
    if (node == nullptr || order.overflow) return;
    if (std::find(order.begin(), order.end(), node) != order.end()) return;
    if (node->inputCount > 0) placeNode(node->inputA, order);
    if (node->inputCount > 1) placeNode(node->inputB, order);
    if (order.count == EvalOrder::kCapacity) {
        order.overflow = true;
        return;
    }
    order.nodes[order.count++] = node;
}

bool buildEvalOrder(Instrument& instrument) {
    EvalOrder order;
    placeNode(instrument.root, order);
    if (order.overflow || order.count == 0 || order.nodes[0] != instrument.terminals[0]) return false;
    for (int i = 0; i < order.count; ++i) order.nodes[i]->next = i + 1 < order.count ? order.nodes[i + 1] : nullptr;
    instrument.terminals[0] = order.nodes[0];
    instrument.runsInChunks = planChunks(instrument);
    instrument.gatedTone = instrument.runsInChunks ? gatedTone(instrument) : nullptr;
    return true;
}

const Node* gatedTone(const Instrument& instrument) {
    const auto isTerminal = [](const Node* node) { return node == nullptr || node->type == NodeType::Terminal; };
    const Node* gate = instrument.root;
    if (gate == nullptr || gate->type != NodeType::Adsr || !isTerminal(gate->inputB)) return nullptr;
    const Node* tone = gate->inputA;
    if (tone == nullptr || tone->type != NodeType::Additive || tone->inputA == nullptr || !isTerminal(tone->inputA) ||
        !isTerminal(tone->inputB) || tone->next != gate) {
        return nullptr;
    }
    return tone;
}

bool planChunks(Instrument& instrument) {
    EvalOrder ready;         // terminals, and the nodes before the current one
    EvalOrder voiceSlotted;  // nodes that take the voice's slot
    for (Node* terminal : instrument.terminals) ready.nodes[ready.count++] = terminal;
    voiceSlotted.nodes[voiceSlotted.count++] = instrument.terminals[0];
    voiceSlotted.nodes[voiceSlotted.count++] = instrument.terminals[1];
    const auto holds = [](const EvalOrder& list, const Node* node) {
        return std::find(list.begin(), list.end(), node) != list.end();
    };
    for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
        if (node->type == NodeType::Terminal && holds(ready, node)) continue;
        if (node->inputA == nullptr || !holds(ready, node->inputA) || !holds(voiceSlotted, node->inputA)) return false;
        if (node->inputB != nullptr && !holds(ready, node->inputB)) return false;
        // An order longer than a tree can be was not built here; refuse it rather than overrun.
        if (ready.count == EvalOrder::kCapacity || voiceSlotted.count == EvalOrder::kCapacity) return false;
        node->chunkA = node->inputA->chunk;
        node->chunkB = node->inputB != nullptr ? node->inputB->chunk : kSilentChunk;
        node->voiceTime = instrument.terminals[1]->chunk;
        ready.nodes[ready.count++] = node;
        voiceSlotted.nodes[voiceSlotted.count++] = node;
    }
    return true;
}

namespace {

// Gives `memo` `entries` entries unless it has them, `most` were given already or the budget
// would be passed; false when memory ran out.
template <typename Entry>
bool giveMemo(std::unique_ptr<Entry[]>& memo, int entries, size_t& memory, size_t budget, int& given, int most) {
    const size_t bytes = sizeof(Entry) * static_cast<size_t>(entries);
    if (memo || given == most || memory + bytes > budget) return true;
    memo.reset(new (std::nothrow) Entry[entries]());
    if (!memo) return false;
    memory += bytes;
    ++given;
    return true;
}

bool giveFilterMemo(Node& node, size_t& memory, size_t budget, int& given, int most) {
    return giveMemo(node.timedMemo, kTimedMemoFrames, memory, budget, given, most);
}

// LFOs are functions of their time (inputB), and the sine-based tones without an inputB of the
// note phase (inputA): the ones whose values cost a sine or more.
bool takesValueMemo(const Node& node) {
    if (node.processChunk == nullptr) return false;
    if (nodeGroup(node.type) == NodeGroup::Lfo) return true;
    const bool sineBased = node.type == NodeType::Sine || node.type == NodeType::Square ||
                           node.type == NodeType::Additive || node.type == NodeType::SqrtSine;
    return sineBased && node.inputB == nullptr;
}

// Whether the filter envelope can leave 0: one that never does sweeps nothing.
bool envelopeMoves(const Envelope& envelope) { return envelope.peak != 0.0f || envelope.sustain != 0.0f; }

}  // namespace

bool giveTimedMemos(Song& song, size_t& memory, size_t budget) {
    int swept = 0;
    int valued = 0;
    for (Instrument& instrument : song.instruments) {
        if (!instrument.runsInChunks) continue;
        for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
            const bool bySubtree = node->inputB != nullptr && node->inputB->type != NodeType::Terminal;
            if (isFilterType(node->type) && bySubtree && !giveFilterMemo(*node, memory, budget, swept, kMaxTimedMemos)) {
                return false;
            }
            if (takesValueMemo(*node) &&
                !giveMemo(node->valueMemo, kValueMemoFrames, memory, budget, valued, kMaxValueMemos)) {
                return false;
            }
        }
    }
    // Then, while memory allows, the filters on a moving filter envelope: notes that are not cut
    // short meet the same envelope values at the same times.
    int enveloped = 0;
    for (Instrument& instrument : song.instruments) {
        if (!instrument.runsInChunks || !envelopeMoves(instrument.filterEnvelope)) continue;
        for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
            if (isFilterType(node->type) && node->inputB == instrument.terminals[2] &&
                !giveFilterMemo(*node, memory, budget, enveloped, kMaxEnvelopeMemos)) {
                return false;
            }
        }
    }
    return true;
}
