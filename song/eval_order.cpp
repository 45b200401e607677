#include "song/eval_order.h"

#include <algorithm>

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
    return true;
}
