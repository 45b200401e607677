// Evaluation order: post-order over the inputs that inputCount covers, inputA first, each node
// once, terminal 0 at the head and the root last.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "nodes/build_node.h"
#include "nodes/node.h"
#include "song/eval_order.h"
#include "song/loader.h"
#include "stream_fixtures.h"

using namespace stream_fixtures;

namespace {

// Follows the next links from terminals[0] and records each node's type. The cap of 1000 entries
// ends the walk if the links ever form a cycle, so such a list fails the comparison instead of
// hanging the test.
std::vector<NodeType> orderTypes(const Instrument& instrument) {
    std::vector<NodeType> types;
    for (const Node* node = instrument.terminals[0]; node != nullptr && types.size() < 1000; node = node->next) {
        types.push_back(node->type);
    }
    return types;
}

// Replaces minimalSong's instruments with one instrument per tree, writes the song as a stream and
// loads it back with loadSong, so each evaluation order is built by the loader itself. If loading
// fails, the EXPECT records the loader's message and null is returned, which is why callers ASSERT
// on the result.
SongPtr loadInstruments(const std::vector<NodeDesc>& trees) {
    SongDesc desc = minimalSong();
    desc.instruments.clear();
    for (const NodeDesc& tree : trees) {
        InstrumentDesc instrument;
        instrument.tree = tree;
        desc.instruments.push_back(instrument);
    }
    const std::vector<uint8_t> bytes = writeSongStream(desc);
    LoadError error;
    SongPtr song = loadSong(bytes.data(), bytes.size(), error);
    EXPECT_NE(song, nullptr) << error.message;
    return song;
}

// Gathers every non-terminal node reachable through inputA and inputB, whatever inputCount says.
// The set absorbs nodes reached twice, and terminals are left out, so the caller adds terminals[0]
// itself.
void collect(Node* node, std::set<Node*>& nodes) {
    if (node == nullptr || node->type == NodeType::Terminal) return;
    nodes.insert(node);
    collect(node->inputA, nodes);
    collect(node->inputB, nodes);
}

}  // namespace

// Each expected order starts with Terminal, which is terminal 0, and ends with the tree's root.
// The LFO and Adsr cases attach an inputB subtree that must not show up in the order.
TEST(EvalOrder, PostOrderOverCoveredInputs) {
    struct Case {
        const char* name;
        NodeDesc tree;
        std::vector<NodeType> order;
    };
    const Case cases[] = {
        {"filter over a sine and a sample-and-hold of noise",
         processor(NodeType::Lowpass, {0.2f, 0.5f, 1, 0, 1}, sine(),
                   processor(NodeType::SampleHold, {1, 4}, generator(NodeType::Noise))),
         {NodeType::Terminal, NodeType::Sine, NodeType::Noise, NodeType::SampleHold, NodeType::Lowpass}},
        {"a single generator", sine(), {NodeType::Terminal, NodeType::Sine}},
        {"filter with flags 1 leaves terminal 2 out", processor(NodeType::Lowpass, {0.2f, 0.5f}, sine()),
         {NodeType::Terminal, NodeType::Sine, NodeType::Lowpass}},
        {"generator with flags 2 places its inputB subtree before itself",
         NodeDesc{NodeType::Saw, 2, {3, 0, 0, 1, 0, 0}, {generator(NodeType::Square)}},
         {NodeType::Terminal, NodeType::Square, NodeType::Saw}},
        {"LFO inputB subtree is not followed",
         NodeDesc{NodeType::LfoSine, 2, {1, 1, 0}, {sine()}}, {NodeType::Terminal, NodeType::LfoSine}},
        {"Adsr inputB subtree is not followed",
         processor(NodeType::Adsr, {1, 1, 1}, sine(), generator(NodeType::Square)),
         {NodeType::Terminal, NodeType::Sine, NodeType::Adsr}},
        {"terminal 0 once although four nodes read it",
         combine(NodeType::Add, sine(),
                 combine(NodeType::Multiply, generator(NodeType::Saw),
                         combine(NodeType::Max, lfo(NodeType::LfoTriangle, 1, 1, 0), generator(NodeType::Noise)))),
         {NodeType::Terminal, NodeType::Sine, NodeType::Saw, NodeType::LfoTriangle, NodeType::Noise, NodeType::Max,
          NodeType::Multiply, NodeType::Add}},
        {"nested filters",
         processor(NodeType::Lowpass, {}, sine(), processor(NodeType::Highpass, {}, generator(NodeType::Saw))),
         {NodeType::Terminal, NodeType::Sine, NodeType::Saw, NodeType::Highpass, NodeType::Lowpass}},
        {"generator fed by a subtree as inputA",
         NodeDesc{NodeType::Sine, 1, {3, 0, 0, 1, 0, 0}, {generator(NodeType::Saw)}},
         {NodeType::Terminal, NodeType::Saw, NodeType::Sine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song = loadInstruments({c.tree});
        ASSERT_NE(song, nullptr);
        const Instrument& instrument = song->instruments[0];
        // Comparing whole type vectors checks both which nodes were placed and the order in which
        // they were placed.
        EXPECT_EQ(orderTypes(instrument), c.order);
        EXPECT_EQ(instrument.terminals[0]->type, NodeType::Terminal);
        // Walks to the tail of the list. The tail must be the root itself, so the root is
        // evaluated after every node it reads.
        Node* last = instrument.terminals[0];
        while (last->next != nullptr) last = last->next;
        EXPECT_EQ(last, instrument.root);
    }
}

// Fourteen instruments with the same shape but different parameters, and every odd one wrapped in
// an Adsr. Each order must stay inside its own instrument's nodes, visit each of them once and
// miss none.
TEST(EvalOrder, FourteenInstrumentsKeepTheirOrdersToThemselves) {
    std::vector<NodeDesc> trees;
    for (int i = 0; i < 14; ++i) {
        NodeDesc tree = combine(NodeType::Add, generator(NodeType::Saw, 2, static_cast<float>(i)),
                                processor(NodeType::Lowpass, {0.1f * i, 0.5f}, generator(NodeType::Noise)));
        if (i % 2 == 1) tree = processor(NodeType::Adsr, {512, 512, 512, 1, 0.5f}, tree);
        trees.push_back(tree);
    }
    SongPtr song = loadInstruments(trees);
    ASSERT_NE(song, nullptr);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const Instrument& instrument = song->instruments[i];
        std::set<Node*> own;
        collect(instrument.root, own);
        own.insert(instrument.terminals[0]);
        std::set<Node*> seen;
        for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
            // A node from another instrument here would mean the orders were linked across
            // instruments.
            EXPECT_TRUE(own.count(node) == 1) << "order leaves the instrument's graph";
            EXPECT_TRUE(seen.insert(node).second) << "a node appears twice";
        }
        // Equal sizes, with no foreign or repeated node, mean the order covers every node that
        // collect reached, including terminal 0.
        EXPECT_EQ(seen.size(), own.size());
    }
}

// Built by hand: a processor with no inputA would start the walk at itself.
TEST(EvalOrder, TreeNotStartingAtTerminalZeroIsLeftUnlinked) {
    SongPtr song = createSong();
    Instrument& instrument = song->instruments[0];
    Node* const terminal0 = instrument.terminals[0];
    const float block[16] = {};
    // Built with flags 0, the Waveshaper is the whole tree, and it is the root being ordered.
    Node* root = buildNode(NodeType::Waveshaper, 0, block, instrument.terminals);
    // The song owns the root here, so unlike the sine in the placeNode test it is not freed by
    // hand.
    instrument.root = root;  // the song frees it

    // On failure, terminals[0] stays the same pointer and neither terminal 0 nor the root gains a
    // next link.
    EXPECT_FALSE(buildEvalOrder(instrument));
    EXPECT_EQ(instrument.terminals[0], terminal0);
    EXPECT_EQ(terminal0->next, nullptr);
    EXPECT_EQ(root->next, nullptr);
}

// Built by hand: a chain longer than any loaded tree may be has no room in the order.
TEST(EvalOrder, TreeAboveTheNodeCapIsLeftUnlinked) {
    SongPtr song = createSong();
    Instrument& instrument = song->instruments[0];
    Node* const terminal0 = instrument.terminals[0];
    const float block[16] = {};
    Node* below = terminal0;
    // Each Waveshaper built with flags 1 takes the node below it as inputA. This gives a chain of
    // kMaxTreeNodes + kTerminalCount nodes above terminal 0, more than the order can hold.
    for (int i = 0; i < kMaxTreeNodes + kTerminalCount; ++i) {
        Node* node = buildNode(NodeType::Waveshaper, 1, block, instrument.terminals);
        node->inputA = below;
        below = node;
    }
    instrument.root = below;  // the song frees the chain

    EXPECT_FALSE(buildEvalOrder(instrument));
    EXPECT_EQ(instrument.terminals[0], terminal0);
    EXPECT_EQ(terminal0->next, nullptr);
    EXPECT_EQ(instrument.root->next, nullptr);
}

// placeNode puts a node's inputs before the node. Placing the sine therefore adds terminal 0 and
// then the sine, the second call adds nothing, and nullptr is ignored.
TEST(EvalOrder, PlaceNodeSkipsNodesAlreadyPlaced) {
    SongPtr song = createSong();
    Instrument& instrument = song->instruments[0];
    const float block[6] = {3, 0, 0, 1, 0, 0};
    Node* sine = buildNode(NodeType::Sine, 0, block, instrument.terminals);
    EvalOrder order;
    placeNode(sine, order);
    placeNode(sine, order);
    placeNode(nullptr, order);
    EXPECT_EQ(std::vector<Node*>(order.begin(), order.end()), (std::vector<Node*>{instrument.terminals[0], sine}));
    // The sine belongs to no instrument's root, so the test frees it itself.
    freeNodeTree(sine);
}
