// Building nodes from stream records: wiring, stored parameters and the values derived at load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/float_math.h"
#include "nodes/build_node.h"
#include "nodes/filters.h"
#include "nodes/node.h"
#include "nodes/node_types.h"
#include "song/song.h"

namespace {

// Fixture that builds nodes against the first instrument's terminal array and records every node
// it builds, so each test can build freely and the destructor frees them all.
class NodeBuild : public ::testing::Test {
protected:
    SongPtr song = createSong();
    // Declared after song, so it is initialised once song exists; it refers into the song the
    // fixture owns.
    Instrument& instrument = song->instruments[0];
    std::vector<Node*> built;

    ~NodeBuild() override {
        // Each recorded node is released with freeNodeTree, once per build call.
        for (Node* node : built) freeNodeTree(node);
    }

    // The block is taken by value, so padding it here leaves the caller's vector unchanged.
    Node* build(NodeType type, uint8_t flags, std::vector<float> block) {
        // Pads to the 16 floats buildNode reads, with zeros in the unset slots; a longer block
        // would be cut to 16.
        block.resize(16, 0.0f);
        // The terminal array is what buildNode falls back on for default inputs, as the wiring
        // test checks pointer by pointer.
        Node* node = buildNode(type, flags, block.data(), instrument.terminals);
        built.push_back(node);
        return node;
    }

    // A generator record: octave, semitone, fine, amplitude, frequency, phase.
    Node* generator(NodeType type, float octave, float semitone, float fine, float frequency = 0.0f) {
        // Flags 0, amplitude 1 and phase 0, so only pitch and the stored frequency vary between
        // calls.
        return build(type, 0, {octave, semitone, fine, 1.0f, frequency, 0.0f});
    }
};

// Bytewise comparison: unlike field-by-field ==, it tells +0.0 from -0.0 and checks every field,
// histories included, in one call.
bool sameStage(const BiquadStage& a, const BiquadStage& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Pitch is 440 Hz scaled by octaves and semitones: octave 3 gives 440 x 8 = 3520, octave -1 gives
// 220, and octave 1 with 12 semitones gives 440 x 2 x 2 = 1760. Noise and Constant overwrite the
// stored frequency, while SqrtSine keeps it.
TEST_F(NodeBuild, FrequencyFromOctaveSemitoneAndFine) {
    struct Case {
        NodeType type;
        float octave, semitone, fine, stored;
        float expected;
    };
    const Case cases[] = {
        {NodeType::Sine, 3, 0, 0, 0, 3520.0f},
        {NodeType::Noise, 0, 0, 0, 1234.0f, 440.0f},  // the stored frequency is ignored
        {NodeType::Saw, -1, 0, 0, 0, 220.0f},
        {NodeType::Square, 1, 12, 0, 0, 1760.0f},
        {NodeType::Constant, 2, 0, 0, 99.0f, 1760.0f},
        {NodeType::SqrtSine, 3, 0, 0, 2.5f, 2.5f},  // keeps the stored value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nodeTypeName(c.type));
        // params[1] holds the frequency after load, and the comparison is exact, not approximate.
        EXPECT_EQ(generator(c.type, c.octave, c.semitone, c.fine, c.stored)->params[1], c.expected);
    }
    // Fine 80 is 0.8 of the way from semitone 11 to 12 at octave 2: 1760 x 2^(11/12) is about
    // 3322.44, the next semitone is 3520, and 3322.44 + 0.8 x 197.56 is about 3480.49.
    EXPECT_NEAR(generator(NodeType::Triangle, 2, 11, 80)->params[1], 3480.49, 0.01);
}

TEST_F(NodeBuild, FineMovesLinearlyTowardsTheNextSemitone) {
    for (float semitone : {0.0f, 4.0f, 11.0f}) {
        SCOPED_TRACE(semitone);
        const float low = generator(NodeType::Sine, 1, semitone, 0)->params[1];
        const float high = generator(NodeType::Sine, 1, semitone + 1, 0)->params[1];
        // At fine 100 the result equals the next semitone exactly. For semitone 11 that is
        // semitone 12, one octave up.
        EXPECT_EQ(generator(NodeType::Sine, 1, semitone, 100)->params[1], high);
        // The midpoint is formed in double from the two float frequencies before the comparison.
        EXPECT_EQ(generator(NodeType::Sine, 1, semitone, 50)->params[1], r((static_cast<double>(low) + high) / 2.0));
        EXPECT_GT(generator(NodeType::Sine, 1, semitone, 25)->params[1], low);
    }
}

// SqrtSine is used because it keeps its stored frequency, so the 7 can be seen in params[1].
TEST_F(NodeBuild, GeneratorBlockIsStoredInStreamOrder) {
    Node* node = build(NodeType::SqrtSine, 0, {1, 2, 3, 0.5f, 7, 0.25f});
    // The first three stream values (octave, semitone, fine) land in params[3..5], and amplitude,
    // frequency and phase in params[0..2].
    EXPECT_EQ(node->params[3], 1.0f);
    EXPECT_EQ(node->params[4], 2.0f);
    EXPECT_EQ(node->params[5], 3.0f);
    EXPECT_EQ(node->params[0], 0.5f);
    EXPECT_EQ(node->params[1], 7.0f);
    EXPECT_EQ(node->params[2], 0.25f);
}

TEST_F(NodeBuild, LfoPhaseAboveOneMarksUnipolar) {
    struct Case {
        float stored;
        int unipolar;
        float phase;
    };
    // All of these stored phases are exact in binary. A stored 1.0 stays bipolar, so only values
    // strictly above one set unipolar; 100.3125 keeps 0.3125 as its phase.
    const Case cases[] = {{100.0f, 1, 0.0f}, {100.3125f, 1, 0.3125f}, {1.0f, 0, 1.0f}, {0.203125f, 0, 0.203125f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Node* node = build(NodeType::LfoSine, 0, {0.5f, 2.0f, c.stored});
        EXPECT_EQ(node->unipolar, c.unipolar);
        EXPECT_EQ(node->params[2], c.phase);
        // LFO rate and depth slots stay in stream order, unlike the generator block.
        EXPECT_EQ(node->params[0], 0.5f);
        EXPECT_EQ(node->params[1], 2.0f);
    }
}

TEST_F(NodeBuild, DefaultWiringAndInputCountByGroup) {
    // The same pointers the fixture passes to buildNode, so the expected inputs can be compared by
    // address.
    Node* const* t = instrument.terminals;
    struct Case {
        NodeType type;
        uint8_t flags;
        Node* inputA;
        Node* inputB;
        int inputCount;
    };
    // Flag bit 2 raises inputCount to 2 for generators and filters only. LFOs and the other
    // processors keep 1 whatever the flags. Add and Max get no default inputs but always count 2.
    const Case cases[] = {
        {NodeType::Sine, 0, t[0], nullptr, 1},      {NodeType::Sine, 2, t[0], nullptr, 2},
        {NodeType::SqrtSine, 3, t[0], nullptr, 2},  {NodeType::LfoSine, 0, t[0], t[1], 1},
        {NodeType::LfoSquare, 2, t[0], t[1], 1},    {NodeType::Add, 3, nullptr, nullptr, 2},
        {NodeType::Max, 0, nullptr, nullptr, 2},    {NodeType::Adsr, 1, nullptr, t[1], 1},
        {NodeType::Pluck, 3, nullptr, t[1], 1},     {NodeType::Lowpass, 1, nullptr, t[2], 1},
        {NodeType::Lowpass, 3, nullptr, t[2], 2},   {NodeType::HighShelf, 3, nullptr, t[2], 2},
        {NodeType::Waveshaper, 3, nullptr, nullptr, 1}, {NodeType::SampleHold, 3, nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nodeTypeName(c.type)) + " flags " + std::to_string(c.flags));
        Node* node = build(c.type, c.flags, {1, 1, 1, 1, 1, 1});
        EXPECT_EQ(node->type, c.type);
        EXPECT_EQ(node->inputA, c.inputA);
        EXPECT_EQ(node->inputB, c.inputB);
        EXPECT_EQ(node->inputCount, c.inputCount);
        EXPECT_EQ(node->next, nullptr);
    }
}

TEST_F(NodeBuild, AdsrRatesComeFromTheLengths) {
    std::vector<float> block = {512, 3872, 4096, 1, 0.5f};
    // build's own resize is then a no-op, so every slot past the fifth holds 9.
    block.resize(16, 9.0f);  // stored rates are ignored
    Node* node = build(NodeType::Adsr, 1, block);
    EXPECT_EQ(adsrAttackRate(*node), 1.0f / 512);
    // 1/3872 is not exact in float, so the expected value comes from double; 512 and 4096 are
    // powers of two, so their reciprocals are exact.
    EXPECT_EQ(adsrDecayRate(*node), r(1.0 / 3872));
    EXPECT_EQ(adsrReleaseRate(*node), 1.0f / 4096);
    EXPECT_EQ(node->params[3], 1.0f);
    // A padded slot keeps the stored 9, showing the derived rates do not overwrite it.
    EXPECT_EQ(node->params[12], 9.0f);
}

TEST_F(NodeBuild, FilterTemplateAtTheLoadTimeCutoff) {
    // cutoff 0.2 maps to 1559.6754 Hz without an envelope term.
    const float fc = 1559.6754f;
    struct Case {
        NodeType type;
        // Only the two-argument (fc, q) operations fit here; the shelves take a gain as well and
        // are tested separately.
        void (*coefficients)(BiquadStage&, float, float);
        float inputGain;
        float mix;
    };
    // Lowpass, highpass and bandpass take the 0.5 input gain and the 0.75 mix the block stores.
    // Notch and Filter31 stay at 1 for both.
    const Case cases[] = {
        {NodeType::Lowpass, lowpassCoefficients, 0.5f, 0.75f},
        {NodeType::Highpass, highpassCoefficients, 0.5f, 0.75f},
        {NodeType::Bandpass, bandpassCoefficients, 0.5f, 0.75f},
        {NodeType::Notch, notchCoefficients, 1.0f, 1.0f},
        {NodeType::Filter31, filter31Coefficients, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nodeTypeName(c.type));
        Node* node = build(c.type, 1, {0.2f, 0.5f, 0.5f, 0.0f, 0.75f});
        // Value-initialised, so the histories are zero, as in a freshly built template, and the
        // bytewise compare can match.
        BiquadStage expected{};
        expected.inputGain = c.inputGain;
        c.coefficients(expected, fc, 0.5f);
        EXPECT_TRUE(sameStage(node->filterTemplate, expected));
        EXPECT_EQ(node->filterTemplate.inputGain, c.inputGain);
        EXPECT_EQ(node->mix, c.mix);
        // Every voice slot's two stages start as exact copies of the template.
        for (const auto& slot : node->filterStages) {
            EXPECT_TRUE(sameStage(slot[0], node->filterTemplate));
            EXPECT_TRUE(sameStage(slot[1], node->filterTemplate));
        }
    }
}

// The load-time cutoff is the per-sample mapping at envelope level 0, exponential taken in
// double: controls where a float exponential rounds the other way land on other cutoffs.
TEST_F(NodeBuild, LoadTimeCutoffMatchesThePerSampleMapping) {
    struct Case {
        float control;
        float fc;
    };
    const Case cases[] = {
        {0.2f, 1559.6754f},
        {0x1.fefe02p-16f, 1.21400452f},
        {0x1.333a14p-2f, 2464.25488f},
        {0x1.33596p-2f, 2465.38965f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // With no envelope term, the mapping must give these exact bits, and the template must
        // then match coefficients built from that same fc.
        EXPECT_EQ(filterCutoff(c.control, 0.0f), c.fc);
        Node* node = build(NodeType::Lowpass, 1, {c.control, 0.5f, 1.0f, 0.0f, 1.0f});
        BiquadStage expected{};
        expected.inputGain = 1.0f;
        lowpassCoefficients(expected, c.fc, 0.5f);
        EXPECT_TRUE(sameStage(node->filterTemplate, expected));
    }
}

TEST_F(NodeBuild, ShelvesTakeTheirGainFromParamTwo) {
    const float fc = 1559.6754f;
    // The same block serves both shelves. params[2] = 2 is the shelf gain and 0.7 the resonance.
    Node* low = build(NodeType::LowShelf, 1, {0.2f, 0.7f, 2.0f, 0, 0.25f});
    Node* high = build(NodeType::HighShelf, 1, {0.2f, 0.7f, 2.0f, 0, 0.25f});
    BiquadStage expectedLow{};
    expectedLow.inputGain = 1.0f;
    lowShelfCoefficients(expectedLow, fc, 0.7f, 2.0f);
    BiquadStage expectedHigh{};
    expectedHigh.inputGain = 1.0f;
    highShelfCoefficients(expectedHigh, fc, 0.7f, 2.0f);
    EXPECT_TRUE(sameStage(low->filterTemplate, expectedLow));
    EXPECT_TRUE(sameStage(high->filterTemplate, expectedHigh));
    // A 0.25 in params[4] still leaves the shelf mix at 1.
    EXPECT_EQ(low->mix, 1.0f) << "params[4] is not a mix for the shelves";
    // A slot other than zero, second stage, carries the same copy.
    EXPECT_TRUE(sameStage(high->filterStages[7][1], expectedHigh));
}

TEST_F(NodeBuild, LowpassAtOneHertzHasAZeroNumerator) {
    // Control 0 maps to 1 Hz; the numerator vanishes there, while a0 stays nonzero.
    Node* node = build(NodeType::Lowpass, 1, {0.0f, 0.5f, 1.0f, 0, 1.0f});
    EXPECT_EQ(node->filterTemplate.b0, 0.0f);
    EXPECT_EQ(node->filterTemplate.b1, 0.0f);
    EXPECT_EQ(node->filterTemplate.b2, 0.0f);
    EXPECT_NE(node->filterTemplate.a0, 0.0f);
}

TEST_F(NodeBuild, OtherProcessorsKeepMixOneAndAZeroTemplate) {
    for (NodeType type :
         {NodeType::Waveshaper, NodeType::Saturator, NodeType::SampleHold, NodeType::Pluck, NodeType::Adsr}) {
        SCOPED_TRACE(nodeTypeName(type));
        // Flags 1 and a 0.25 in params[4]: none of these types reads it as a mix or builds a
        // template, yet the value stays stored.
        Node* node = build(type, 1, {0.5f, 0.5f, 0.5f, 0.5f, 0.25f, 0.5f});
        EXPECT_EQ(node->mix, 1.0f);
        EXPECT_TRUE(sameStage(node->filterTemplate, BiquadStage{}));
        EXPECT_TRUE(sameStage(node->filterStages[3][1], BiquadStage{}));
        EXPECT_EQ(node->params[4], 0.25f);
    }
}
