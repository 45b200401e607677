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
    return true;
}
