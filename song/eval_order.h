// The order in which a voice evaluates an instrument's nodes: depth-first post-order over the
// inputs each node's inputCount covers (inputA before inputB), every node once, at its first
// completion. The order is threaded through Node.next with its head in terminals[0].
#pragma once

#include "nodes/node.h"
#include "song/song.h"

// An order being built: a fixed list, since a tree holds at most kMaxTreeNodes nodes besides
// its terminals.
struct EvalOrder {
    static constexpr int kCapacity = kMaxTreeNodes + kTerminalCount;
    Node* nodes[kCapacity];
    int count = 0;
    bool overflow = false;  // a node found no room: the tree is larger than any song's

    Node* const* begin() const { return nodes; }
    Node* const* end() const { return nodes + count; }
};

// Places `node` after the covered inputs that are not yet in `order`, then `node` itself.
void placeNode(Node* node, EvalOrder& order);

// Links the order of the instrument's tree through Node.next. A well-formed tree's order starts
// at terminal 0; for any other tree (or one above kMaxTreeNodes nodes) nothing is changed (no
// next pointer, terminals[0] kept) and false is returned, so the caller can refuse the
// instrument and still free every node once.
bool buildEvalOrder(Instrument& instrument);
