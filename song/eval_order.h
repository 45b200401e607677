// The order in which a voice evaluates an instrument's nodes: depth-first post-order over the
// inputs each node's inputCount covers (inputA before inputB), every node once, at its first
// completion. The order is threaded through Node.next with its head in terminals[0].
#pragma once

#include <vector>

#include "nodes/node.h"
#include "song/song.h"

// Places `node` after the covered inputs that are not yet in `order`, then `node` itself.
void placeNode(Node* node, std::vector<Node*>& order);

// Links the order of the instrument's tree through Node.next. A well-formed tree's order starts
// at terminal 0; for any other tree nothing is changed (no next pointer, terminals[0] kept) and
// false is returned, so the caller can refuse the instrument and still free every node once.
bool buildEvalOrder(Instrument& instrument);
