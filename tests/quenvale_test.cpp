// The player's song has the shape it is meant to have, and uses every part of the engine.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "nodes/node_types.h"
#include "effects/effect_types.h"
#include "sequencer/block_loop.h"
#include "song/loader.h"
#include "tests/support/song_files.h"

namespace {

void collectTypes(const Node* node, std::set<NodeType>& types, bool& pink) {
    if (node == nullptr || node->type == NodeType::Terminal) return;
    types.insert(node->type);
    if (node->type == NodeType::Noise && node->params[2] > 0.5f) pink = true;
    collectTypes(node->inputA, types, pink);
    collectTypes(node->inputB, types, pink);
}

TEST(Quenvale, ShapeAndFeatures) {
    const std::vector<uint8_t> stream = song_files::songStream("quenvale");
    LoadError error;
    SongPtr song = loadSong(stream.data(), stream.size(), error);
    ASSERT_TRUE(song) << error.message;
    EXPECT_EQ(song->instrumentCount, 14);
    EXPECT_EQ(song->patternCount, 26);
    EXPECT_EQ(song->orderCount, 40);
    EXPECT_EQ(song->bpm, 120);
    EXPECT_EQ(song->speed, 4);
    EXPECT_EQ(song->samplesPerRow, 3675);
    EXPECT_EQ(songFrameCount(*song), 9408000u);

    // Every node type with a behaviour, pink noise among the noises.
    std::set<NodeType> used;
    bool pink = false;
    for (int i = 0; i < song->instrumentCount; ++i) collectTypes(song->instruments[i].root, used, pink);
    for (int type = 1; type < kNodeTypeCount; ++type) {
        if (!nodeHasBehaviour(static_cast<NodeType>(type))) continue;
        EXPECT_EQ(used.count(static_cast<NodeType>(type)), 1u) << nodeTypeName(static_cast<NodeType>(type));
    }
    EXPECT_TRUE(pink);

    // Row commands 1 to 8, retrigger (a note-on without a note) included, in patterns played.
    std::set<RowCommand> commands;
    bool retrigger = false;
    for (int k = 0; k < song->patternCount; ++k) {
        for (const auto& track : song->patterns[k].cells) {
            for (const PatternCell& cell : track) {
                commands.insert(cell.command);
                retrigger = retrigger || (cell.command == RowCommand::NoteOn && cell.note < 0);
            }
        }
    }
    for (int command = 1; command <= 8; ++command) {
        EXPECT_EQ(commands.count(static_cast<RowCommand>(command)), 1u) << "command " << command;
    }
    EXPECT_TRUE(retrigger);

    // A delay on a run send bus that channels feed; a compressor then a distortion on the master.
    ASSERT_GE(song->sendBusCount, 1);
    ASSERT_TRUE(song->buses[0]);
    EXPECT_EQ(song->buses[0]->type, EffectType::Delay);
    int sending = 0;
    for (const Channel& channel : song->channels) sending += channel.sendBus == 0 && channel.sendAmount > 0.0f ? 1 : 0;
    EXPECT_GT(sending, 0);
    const EffectUnit* master = song->buses[kMasterBus].get();
    ASSERT_TRUE(master && master->next);
    EXPECT_EQ(master->type, EffectType::Compressor);
    EXPECT_EQ(master->next->type, EffectType::Distortion);
    EXPECT_EQ(master->next->next, nullptr);
}

}  // namespace
