/*
 * Tests the bus stages that turn send-bus and master-bus effect chains into a block of sound.
 * prepareBuses clears the input and output of the first unit of each bus, and units later in a
 * chain read their predecessor's output buffer. runSendBuses processes the send buses and adds
 * each last unit's output into the master input with an equal-power pan. runMasterBus returns the
 * last master unit's output. Each test calls prepareBuses before running a stage, so the stage
 * starts from cleared buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/bus.h"
#include "tests/sequencer_fixtures.h"

namespace {

// A unit that outputs a fixed signal, whatever its input.
void signalUnit(EffectUnit& unit, int32_t frameCount) {
    // Writes 0.5 left and -0.25 right into each of the frameCount output frames and never reads
    // the input, so the mix tests know exactly what the chain produced.
    for (int32_t i = 0; i < frameCount; ++i) unit.output[i] = StereoFrame{0.5f, -0.25f};
}

// Rounds sqrt(pan) to float first, then multiplies by the gain in double and rounds again; for pan
// 0.5 and gain 1 this gives about 0.7071, the factor the centre case expects.
float mixFactor(double pan, float gain) { return static_cast<float>(static_cast<float>(std::sqrt(pan)) * static_cast<double>(gain)); }

TEST(BusStages, PreparationSilencesOnlyTheFirstUnitsRegions) {
    SongPtr song = fixtures::emptySong();
    // Both units go on bus 3, so `first` is the bus's first unit and `second` follows it in the
    // chain.
    EffectUnit& first = fixtures::addUnit(*song, 3, fixtures::copyUnit);
    EffectUnit& second = fixtures::addUnit(*song, 3, fixtures::copyUnit);
    for (EffectUnit* unit : {&first, &second}) {
        std::fill_n(unit->input, 20, StereoFrame{1.0f, 1.0f});
        std::fill_n(unit->output, 20, StereoFrame{2.0f, 2.0f});
    }
    // Clears only 10 frames; the checks at index 9 (last cleared) and index 10 (first kept) pin
    // the boundary.
    prepareBuses(song->buses, 10);
    EXPECT_EQ(first.input[9].left, 0.0f);
    EXPECT_EQ(first.output[9].right, 0.0f);
    EXPECT_EQ(first.input[10].left, 1.0f) << "only frameCount frames are cleared";
    EXPECT_EQ(second.output[0].left, 2.0f) << "later units are not cleared";
    // Compares pointers, not samples: the chain hands audio on by sharing one buffer between
    // neighbours.
    EXPECT_EQ(second.input, first.output) << "a later unit reads its predecessor's cleared output";
}

TEST(BusStages, SendBusMixTable) {
    struct Case {
        const char* what;
        float firstGain, lastGain, lastPan;
        int sendBusCount;
        float wantLeft, wantRight;  // added to the master input per frame
    };
    // Both pan factors at 0.5 are sqrt(0.5), about 0.7071, which is roughly 3 dB below full level.
    const float centre = mixFactor(0.5, 1.0f);
    const Case cases[] = {
        {"centre: 3 dB down", 1.0f, 1.0f, 0.5f, 1, 0.5f * centre, -0.25f * centre},
        {"pan 0: left only", 1.0f, 1.0f, 0.0f, 1, 0.5f, 0.0f},
        {"pan 1: right only", 1.0f, 0.5f, 1.0f, 1, 0.0f, -0.125f},
        {"last unit gain 0 contributes nothing", 1.0f, 0.0f, 0.5f, 1, 0.0f, 0.0f},
        {"first unit gain 0 passes silence on", 0.0f, 1.0f, 0.0f, 1, 0.0f, 0.0f},
        {"bus at or beyond sendBusCount is not run", 1.0f, 1.0f, 0.0f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongPtr song = fixtures::emptySong();
        // The first unit makes the signal and the last only copies it, so the last unit's gain and
        // pan alone decide what reaches the master.
        fixtures::addUnit(*song, 0, signalUnit, c.firstGain);
        fixtures::addUnit(*song, 0, fixtures::copyUnit, c.lastGain, c.lastPan);
        song->sendBusCount = c.sendBusCount;
        prepareBuses(song->buses, 4);
        // Only buses with an index below sendBusCount are run, so the case with a count of 0
        // leaves the master input cleared.
        runSendBuses(song->buses, song->sendBusCount, 4);
        const StereoFrame* master = song->buses[kMasterBus]->input;
        // Frame 3 is the last of the 4 prepared frames. In the "pan 1" case the right value is
        // -0.25 * sqrt(1) * 0.5 = -0.125.
        EXPECT_EQ(master[3].left, c.wantLeft);
        EXPECT_EQ(master[3].right, c.wantRight);
    }
}

TEST(BusStages, LastUnitIsMixedEvenWhenItDidNotRun) {
    SongPtr song = fixtures::emptySong();
    // A null process means the unit does nothing; pan 0 gives a left factor of sqrt(1) * 1 = 1.
    EffectUnit& unit = fixtures::addUnit(*song, 0, nullptr, 1.0f, 0.0f);  // no process
    song->sendBusCount = 1;
    prepareBuses(song->buses, 4);
    // The value is written after prepareBuses so that clearing does not wipe it; the mix must read
    // it unchanged.
    unit.output[2] = StereoFrame{0.75f, 0.5f};  // what a unit leaves after clearing (here: set)
    runSendBuses(song->buses, song->sendBusCount, 4);
    EXPECT_EQ(song->buses[kMasterBus]->input[2].left, 0.75f);
}

// Checks the mix formula bit for bit over a grid of pans i/31 and gains j/7. `differs` proves that
// the grid holds cases where one rounding of the double product differs from rounding the square
// root first.
TEST(BusStages, MixRoundsTheSquareRootFirstAndAccumulatesOnce) {
    int differs = 0;
    for (int i = 1; i < 30; ++i) {
        for (int j = 1; j < 30; ++j) {
            EffectUnit unit;
            unit.pan = static_cast<float>(i) / 31.0f;
            unit.gain = static_cast<float>(j) / 7.0f;
            std::vector<StereoFrame> output(1, StereoFrame{0.3f, 0.7f});
            unit.output = output.data();
            StereoFrame master{0.1f, 0.2f};
            mixBusIntoMaster(unit, 1, &master);
            const float left = mixFactor(1.0 - unit.pan, unit.gain);
            const float right = mixFactor(unit.pan, unit.gain);
            // The addition runs in double and is rounded to float once, so the master gets exactly
            // one rounding for each frame.
            ASSERT_EQ(master.left, static_cast<float>(0.1f + static_cast<double>(left) * 0.3f));
            ASSERT_EQ(master.right, static_cast<float>(0.2f + static_cast<double>(right) * 0.7f));
            if (static_cast<float>(std::sqrt(1.0 - unit.pan) * unit.gain) != left) ++differs;
        }
    }
    EXPECT_GT(differs, 0);
}

TEST(BusStages, MasterResultIsTheLastUnitsOutputEvenAtGainZero) {
    SongPtr song = fixtures::emptySong();  // copy unit on the master
    // This unit follows the master's own copy unit; at gain 0 it is skipped, so its output stays
    // cleared.
    EffectUnit& last = fixtures::addUnit(*song, kMasterBus, fixtures::copyUnit, 0.0f);
    prepareBuses(song->buses, 4);
    std::fill_n(song->buses[kMasterBus]->input, 4, StereoFrame{0.5f, 0.5f});
    // Returns the last unit's output buffer even though that unit was skipped, so the block is
    // silent.
    const StereoFrame* result = runMasterBus(song->buses[kMasterBus], 4);
    EXPECT_EQ(result, last.output);
    EXPECT_EQ(result[0].left, 0.0f) << "the unit at gain 0 did not run";
    EXPECT_EQ(song->buses[kMasterBus]->output[0].left, 0.5f) << "the first unit did";
}

TEST(BusStages, BlockWithMutedMasterIsSilent) {
    SongPtr song = fixtures::emptySong();
    // Muting the master's first unit silences the whole block, even though the channel still
    // plays.
    song->buses[kMasterBus]->gain = 0.0f;
    fixtures::setInstrument(*song, 0, fixtures::constantOne);
    song->channels[0].volume = 1.0f;
    fixtures::setCell(*song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
    // Two interleaved samples for each of the 500 frames.
    std::vector<int16_t> pcm(2 * 500);
    renderBlock(*song, pcm.data(), 500);
    for (int16_t sample : pcm) ASSERT_EQ(sample, 0);
    // Voice time advanced by the full 500 frames, so the silence comes from the master and not
    // from a skipped channel.
    EXPECT_EQ(song->channels[0].voices[0].time, 500) << "the channel did render";
}

}  // namespace
