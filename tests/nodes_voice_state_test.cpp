// Adsr, SampleHold and Pluck: per-slot state advanced once per call.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/float_math.h"
#include "core/noise_table.h"
#include "nodes/node.h"

namespace {

// Test fixture that drives one state-keeping node by hand. A Terminal on inputA supplies the
// signal and the voice slot. Only a Pluck also gets a second Terminal on inputB, which carries the
// time. The terminals are deleted separately after the node tree is freed.
struct StateNode {
    Node* signal = createNode(NodeType::Terminal);
    Node* time = createNode(NodeType::Terminal);
    Node* node;

    explicit StateNode(NodeType type) : node(createNode(type)) {
        node->inputA = signal;
        if (type == NodeType::Pluck) node->inputB = time;
    }
    ~StateNode() {
        freeNodeTree(node);
        delete signal;
        delete time;
    }
    StateNode(const StateNode&) = delete;
    StateNode& operator=(const StateNode&) = delete;

    // Each call processes the node exactly once, so each call advances that slot's state by one
    // sample. The bitwise comparison also catches a mismatch in NaN payload or the sign of zero,
    // which a plain float comparison would miss.
    float run(float x, int slot = 0, float t = 0.0f) {
        signal->output = x;
        signal->voiceSlot = slot;
        time->output = t;
        const float value = node->process(*node);
        EXPECT_EQ(node->voiceSlot, slot);
        EXPECT_EQ(floatBits(node->output), floatBits(value));
        return value;
    }

    // What a voice start leaves in an Adsr slot.
    void startEnvelope(int slot, float attack, float decay, float release, float peak, float sustain) {
        // Fields in aggregate order: state 0, level 0, per-sample steps as the reciprocals of the
        // attack, decay and release lengths in samples, then peak and sustain.
        node->slotState[slot].envelope = {0, 0.0f, r(1.0 / attack), r(1.0 / decay), r(1.0 / release), peak, sustain};
    }

    // What a voice start leaves in a Pluck slot: table noise from entry 256 x slot + 1 on.
    void fillString(int slot) {
        // Element 0 starts at 0 and serves as the previous output. Elements 1 through
        // kPluckLineLength hold noise-table entries scaled by 1/32767, and the start entry wraps
        // modulo the table size.
        float* line = node->delayLine(slot);
        line[0] = 0.0f;
        for (int j = 1; j <= kPluckLineLength; ++j) {
            line[j] = r(static_cast<double>(noiseTable()[(256 * slot + j) % kNoiseTableSize]) / 32767.0);
        }
    }
};

// The attack is 512 samples, so the level gains 1/512 per call and reaches 1 at out[511]. The
// decay then falls 1/3872 per sample to sustain 0 and lands near sample 4383, where it stays.
TEST(Adsr, RisesDecaysAndHoldsAtSustain) {
    StateNode adsr(NodeType::Adsr);
    adsr.startEnvelope(3, 512, 3872, 4096, 1.0f, 0.0f);
    std::vector<float> out;
    for (int k = 0; k < 5000; ++k) out.push_back(adsr.run(1.0f, 3));

    EXPECT_EQ(out[0], r(1.0 / 512));  // the level is taken after the step
    for (int k = 0; k < 511; ++k) ASSERT_NEAR(out[k], (k + 1) / 512.0, 1e-5) << k;
    EXPECT_EQ(out[511], 1.0f);
    EXPECT_LT(out[512], 1.0f);
    for (int k = 512; k < 4383; ++k) ASSERT_NEAR(out[k], 1.0 - (k - 511) / 3872.0, 1e-4) << k;
    int firstZero = -1;
    for (int k = 0; k < 5000 && firstZero < 0; ++k) {
        if (out[k] == 0.0f) firstZero = k;
    }
    EXPECT_NEAR(firstZero, 511 + 3872, 1);
    for (int k = firstZero; k < 5000; ++k) ASSERT_EQ(out[k], 0.0f) << k;
    // Other slots were not stepped.
    EXPECT_EQ(adsr.node->slotState[2].envelope.level, 0.0f);
}

// After 100 attack steps the level is 100/512, about 0.195. In release (state 3) that level needs
// about 800 steps of 1/4096 to reach zero. The 1000 extra calls therefore end the envelope (state
// -1), after which any input gives 0.
TEST(Adsr, ScalesItsInputAndReleasesFromTheLevelReached) {
    StateNode adsr(NodeType::Adsr);
    adsr.startEnvelope(0, 512, 3872, 4096, 1.0f, 0.5f);
    float level = 0.0f;
    for (int k = 0; k < 100; ++k) level = adsr.run(1.0f);
    EXPECT_NEAR(level, 100.0f / 512, 1e-5f);
    const float scaled = adsr.run(-2.0f);
    EXPECT_EQ(scaled, r(-2.0 * adsr.node->slotState[0].envelope.level));

    adsr.node->slotState[0].envelope.state = 3;  // what a release on the slot does
    const float before = adsr.node->slotState[0].envelope.level;
    EXPECT_EQ(adsr.run(1.0f), r(static_cast<double>(before) - r(1.0 / 4096)));
    for (int k = 0; k < 1000; ++k) adsr.run(1.0f);
    EXPECT_EQ(adsr.node->slotState[0].envelope.state, -1);
    EXPECT_EQ(adsr.run(5.0f), 0.0f);
}

// With period 4 the first hold is on the fifth call, whose input is 5: held = 0.25 × 0 + 0.75 × 5.
// Slot 1 is stepped here, so slot 0's held value must stay 0.
TEST(SampleHold, HoldsEveryPeriodFromAVoiceStart) {
    StateNode hold(NodeType::SampleHold);
    hold.node->params[0] = 2.0f;  // output level
    hold.node->params[1] = 4.0f;  // period
    std::vector<float> out;
    for (int k = 0; k < 16; ++k) out.push_back(hold.run(static_cast<float>(k + 1), 1));
    // Holds at 4, 8 and 12: held = 0.25 held + 0.75 x, output = 2 held.
    const float h4 = r(0.75 * 5);
    const float h8 = r(h4 * 0.25 + 0.75 * 9);
    const float h12 = r(h8 * 0.25 + 0.75 * 13);
    const float expected[16] = {0, 0, 0, 0, 2 * h4, 2 * h4, 2 * h4, 2 * h4,
                                2 * h8, 2 * h8, 2 * h8, 2 * h8, 2 * h12, 2 * h12, 2 * h12, 2 * h12};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], expected[k]) << k;
    EXPECT_EQ(hold.node->slotState[0].held, 0.0f);
}

// Each hold closes three quarters of the gap to the constant, so after n holds the output is c ×
// (1 − 0.25^n). With period 3 the holds come at calls 3, 6, 9 and so on.
TEST(SampleHold, ConvergesOnAConstantByQuarters) {
    StateNode hold(NodeType::SampleHold);
    hold.node->params[0] = 1.0f;
    hold.node->params[1] = 3.0f;
    const float c = 0.6f;
    int holds = 0;
    for (int k = 0; k < 40; ++k) {
        const float out = hold.run(c);
        if (k >= 3 && k % 3 == 0) ++holds;
        ASSERT_NEAR(out, c * (1.0 - std::pow(0.25, holds)), 1e-6) << k;
    }
}

// The first hold comes at the call index given by the period rounded up (2.5 gives 3, 0.5 gives
// 1). A period of zero or less holds on the very first call.
TEST(SampleHold, ShortPeriodsHoldAtOnce) {
    struct Case {
        float period;
        int firstHold;
    } cases[] = {{1.0f, 1}, {0.5f, 1}, {0.0f, 0}, {-3.0f, 0}, {2.5f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        StateNode hold(NodeType::SampleHold);
        hold.node->params[0] = 1.0f;
        hold.node->params[1] = c.period;
        int first = -1;
        for (int k = 0; k < 5 && first < 0; ++k) {
            if (hold.run(1.0f) != 0.0f) first = k;
        }
        EXPECT_EQ(first, c.firstHold);
    }
}

// Each output is the previous output plus half the difference from the element read at the time
// position. The result is written back both to that element and to element 0. Time 3072 wraps to
// element 1, which by then holds out[0].
TEST(Pluck, LoopAveragesAndComesBackAfterItsLength) {
    StateNode pluck(NodeType::Pluck);
    const int slot = 2;
    pluck.fillString(slot);
    const float first = pluck.node->delayLine(slot)[1];
    std::vector<float> out;
    for (int k = 0; k <= kPluckLineLength; ++k) out.push_back(pluck.run(0.0f, slot, static_cast<float>(k)));
    EXPECT_EQ(out[0], r(first * 0.5));
    // Sample 3072 reads back what sample 0 wrote and averages it with the last output.
    EXPECT_EQ(out[kPluckLineLength], r(out[kPluckLineLength - 1] + (static_cast<double>(out[0]) - out[kPluckLineLength - 1]) * 0.5));
    EXPECT_EQ(pluck.node->delayLine(slot)[0], out[kPluckLineLength]);
    // The other slots' lines are untouched.
    EXPECT_EQ(pluck.node->delayLine(slot + 1)[1], 0.0f);
}

// With an input share of 1 the output is just the input, but the loop still runs and writes
// element 0.
TEST(Pluck, InputShareOnePassesTheInputWhileTheLoopRuns) {
    StateNode pluck(NodeType::Pluck);
    pluck.node->params[0] = 1.0f;
    pluck.fillString(0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(pluck.run(0.1f * k, 0, static_cast<float>(k)), 0.1f * k);
    EXPECT_NE(pluck.node->delayLine(0)[0], 0.0f);
}

// The element read is the truncated time wrapped into 0..3071, plus 1. For example, 7000 − 6144 =
// 856, which reads element 857.
TEST(Pluck, ReadPositionStaysInsideTheLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float time;
        int element;  // element of the slot's buffer that is read and rewritten
    } cases[] = {
        {0.0f, 1},
        {3071.9f, 3072},
        {3072.0f, 1},
        {7000.0f, 7000 - 2 * 3072 + 1},
        {-1.0f, 3072},  // negative times wrap around the loop
        {-3072.0f, 1},
        {-0.5f, 1},     // truncates to 0
        {nan, 1025},    // unconvertible: the integer minimum, wrapped
        {1e30f, 1025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        StateNode pluck(NodeType::Pluck);
        // Every element is 1, except element 0 (previous output 0) and the target (0.5). So only
        // the target gives 0 + (0.5 − 0) × 0.5 = 0.25, and that value is written to both places.
        float* line = pluck.node->delayLine(4);
        for (int j = 0; j < kPluckBufferSize; ++j) line[j] = 1.0f;
        line[0] = 0.0f;
        line[c.element] = 0.5f;
        pluck.run(0.0f, 4, c.time);
        EXPECT_EQ(line[0], 0.25f);
        EXPECT_EQ(line[c.element], 0.25f);
    }
}

}  // namespace
