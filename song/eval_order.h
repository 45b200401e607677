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

// Wires each node's input chunks and tells whether the instrument's voices can run the tree a
// chunk at a time with the bits of sample-by-sample evaluation: true when every node reads
// only terminals and nodes before it in the order, and takes the voice's slot through inputA
// from terminal 0 or 1 (terminals 2 and 3 carry no slot of their own). Per-slot state is then
// touched by one voice only, and no node reads a value from another sample.
bool planChunks(Instrument& instrument);

// The Additive tone of an instrument whose whole tree is a root Adsr straight over it, with
// terminals for inputs (sequencer/deferred_tone.h); nullptr for any other tree.
const Node* gatedTone(const Instrument& instrument);

// Gives memos by voice time to the first kMaxTimedMemos filters swept by a subtree of their own,
// the first kMaxValueMemos LFOs and sine-based tones and then the first kMaxEnvelopeMemos filters on a moving filter
// envelope (in instruments that run in chunks), while `memory` (the song's so far) stays within
// `budget`. `memory` grows by what they take; false when memory ran out.
constexpr int kMaxTimedMemos = 4;
constexpr int kMaxValueMemos = 16;
constexpr int kMaxEnvelopeMemos = 8;
bool giveTimedMemos(Song& song, size_t& memory, size_t budget);
