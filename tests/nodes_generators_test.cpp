// Generators: waveform edge values, table noise addressing, the pink filter's memories and
// the arithmetic readings that decide the last bit.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/float_math.h"
#include "core/noise_table.h"
#include "nodes/node.h"
#include "nodes/node_types.h"

namespace {

// A node of `type` fed by a terminal standing in for terminal 0 and, optionally, a second
// terminal on inputB (a phase-modulating subtree).
struct Generator {
    Node* phase = createNode(NodeType::Terminal);
    Node* modulation = createNode(NodeType::Terminal);
    Node* node;

    explicit Generator(NodeType type, bool modulated = false) : node(createNode(type)) {
        node->inputA = phase;
        if (modulated) {
            node->inputB = modulation;
            node->inputCount = 2;
        }
    }
    ~Generator() {
        freeNodeTree(node);
        delete phase;
        delete modulation;
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    float run(float x, int slot = 0, float b = 0.0f) {
        phase->output = x;
        phase->voiceSlot = slot;
        modulation->output = b;
        const float value = node->process(*node);
        EXPECT_EQ(node->output, value);
        EXPECT_EQ(node->voiceSlot, slot);
        return value;
    }
};

float tableValue(int index) { return r(static_cast<double>(noiseTable()[index]) / 32767.0); }

TEST(GeneratorConstants, TwoPiOverRateIsRoundedFromTheFloatTwoPi) {
    EXPECT_EQ(kTwoPiOverRate, 0.00014247587f);
    EXPECT_NE(kTwoPiOverRate, 0.00014247585f);  // the float nearest the exact 2 pi / 44100
}

struct ShapeCase {
    NodeType type;
    float phase;       // params[2]; with X = 0 this is t directly
    float modulation;  // inputB, NaN for no inputB
    float expected;    // with amplitude 2
};

TEST(Oscillators, EdgeValuesOfEachShape) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    const ShapeCase cases[] = {
        {NodeType::Saw, 0.0f, none, 2.0f},
        {NodeType::Saw, 1.0f, none, 0.0f},
        {NodeType::Saw, -0.5f, none, 3.0f},  // negative t keeps its sign through fmod
        {NodeType::Saw, 0.0f, -0.5f, 3.0f},  // the same through phase modulation
        {NodeType::Saw, 3.5f, none, -1.0f},  // second period
        {NodeType::Triangle, 0.0f, none, 0.0f},
        {NodeType::Triangle, 1.0f, none, 2.0f},
        {NodeType::Triangle, 1.5f, none, 1.0f},
        {NodeType::Triangle, -0.5f, none, -1.0f},
        {NodeType::Triangle, 0.25f, 1.25f, 1.0f},
        {NodeType::Square, 0.0f, none, 2.0f},  // sin 0 is exactly 0: the high level
        {NodeType::Square, 0.5f, none, 2.0f},
        {NodeType::Square, 1.5f, none, -2.0f},
        {NodeType::Square, 1.0f, none, -2.0f},  // sin(float pi) is just below zero
        {NodeType::Square, 0.0f, 1.5f, -2.0f},
        {NodeType::Sine, 0.0f, none, 0.0f},
        {NodeType::Sine, 0.5f, none, 2.0f},
        {NodeType::Sine, -0.5f, none, -2.0f},
        {NodeType::Sine, 0.0f, 0.5f, 2.0f},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << nodeTypeName(c.type) << " phase " << c.phase << " b " << c.modulation);
        Generator g(c.type, !std::isnan(c.modulation));
        g.node->params[0] = 2.0f;
        g.node->params[2] = c.phase;
        EXPECT_EQ(g.run(0.0f, 3, c.modulation), c.expected);
    }
}

TEST(Oscillators, PhaseAdvancesWithInputAndFrequency) {
    // One unit of X x frequency / 44100 is a whole cycle of the sine and half a saw period.
    Generator sine(NodeType::Sine);
    sine.node->params[1] = 441.0f;
    EXPECT_NEAR(sine.run(25.0f), 1.0f, 1e-6f);  // a quarter cycle
    EXPECT_NEAR(sine.run(75.0f), -1.0f, 1e-6f);

    Generator saw(NodeType::Saw);
    saw.node->params[1] = 441.0f;
    EXPECT_NEAR(saw.run(50.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(saw.run(150.0f), -0.5f, 1e-6f);
}

struct NoiseCase {
    const char* what;
    float phase;
    float x;  // with frequency 44100 x is (nearly) the table position in tables
    int entry;
};

TEST(Noise, WhiteModeReadsTheTableAtItsPosition) {
    const float inf = std::numeric_limits<float>::infinity();
    const NoiseCase cases[] = {
        {"start", 0.0f, 0.0f, 0},
        {"phase 0.5 is one whole table ahead", 0.5f, 0.0f, 0},
        {"phase 0.25 is half a table", 0.25f, 0.0f, 32768},
        {"one entry before the start wraps to the last", -1.0f / 131072.0f, 0.0f, 65535},
        {"a whole table later", 0.0f, 1.0f, 0},
        {"infinite position reads a defined entry", 0.0f, inf, 0},
        {"NaN position reads a defined entry", 0.0f, std::nanf(""), 0},
    };
    for (const NoiseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Generator g(NodeType::Noise);
        g.node->params[0] = 0.5f;
        g.node->params[1] = 44100.0f;
        g.node->params[2] = c.phase;
        EXPECT_EQ(g.run(c.x, 2), r(static_cast<double>(tableValue(c.entry)) * 0.5));
        for (int slot = 0; slot < kVoiceSlots; ++slot) {
            for (float word : g.node->pinkState[slot]) EXPECT_EQ(word, 0.0f);  // white never touches them
        }
    }
}

// Pink filter with its coefficients either as doubles (the engine's reading) or rounded to
// float first; used to show that the two readings differ and the node follows the first.
struct PinkReference {
    float b[7] = {};
    bool floatCoefficients;

    double c(double v) const { return floatCoefficients ? static_cast<double>(static_cast<float>(v)) : v; }

    float step(float w) {
        const double x = w;
        b[0] = r(x * c(0.0555179) + b[0] * c(0.99886));
        b[1] = r(x * c(0.0750759) + b[1] * c(0.99332));
        b[2] = r(x * c(0.153852) + b[2] * c(0.969));
        b[3] = r(x * c(0.3104856) + b[3] * c(0.8665));
        b[4] = r(x * c(0.5329522) + b[4] * c(0.55));
        b[5] = r(b[5] * c(-0.7616) - x * c(0.016898));
        const float p = r(static_cast<double>(b[0]) + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + x * c(0.5362));
        b[6] = r(x * c(0.115926));
        return p;
    }
};

TEST(Noise, PinkFilterUsesDoubleCoefficients) {
    Generator g(NodeType::Noise);
    g.node->params[1] = 44100.0f;
    g.node->params[2] = 0.75f;  // pink, offset half a table
    PinkReference exact{{}, false};
    PinkReference rounded{{}, true};
    bool readingsDiffer = false;
    for (int k = 0; k < 2000; ++k) {
        const float x = (static_cast<float>(k) + 0.5f) / 65536.0f;  // mid-entry: no truncation doubt
        const float w = tableValue((32768 + k) & 0xFFFF);
        const float expected = exact.step(w);
        readingsDiffer |= rounded.step(w) != expected;
        ASSERT_EQ(g.run(x), expected) << "sample " << k;
    }
    EXPECT_TRUE(readingsDiffer);
}

TEST(Noise, PinkMemoriesAdvanceAtZeroAmplitudeAndStayPerSlot) {
    Generator silent(NodeType::Noise);
    silent.node->params[0] = 0.0f;
    silent.node->params[2] = 1.0f;
    silent.run(0.0f, 5);
    EXPECT_NE(silent.node->pinkState[5][0], 0.0f);
    EXPECT_EQ(silent.node->pinkState[4][0], 0.0f);

    // Two voices interleaved on slots 1 and 6 produce what each produces alone.
    auto alone = [](int slot, float speed) {
        Generator g(NodeType::Noise);
        g.node->params[2] = 1.0f;
        std::vector<float> out;
        for (int k = 0; k < 300; ++k) out.push_back(g.run(speed * k, slot));
        return out;
    };
    const std::vector<float> first = alone(1, 0.5f);
    const std::vector<float> second = alone(6, 0.3f);
    Generator shared(NodeType::Noise);
    shared.node->params[2] = 1.0f;
    for (int k = 0; k < 300; ++k) {
        ASSERT_EQ(shared.run(0.5f * k, 1), first[k]) << k;
        ASSERT_EQ(shared.run(0.3f * k, 6), second[k]) << k;
    }
}

TEST(Additive, SilentAtTheStartThenSounding) {
    Generator g(NodeType::Additive);
    EXPECT_EQ(g.run(0.0f), 0.0f);
    // Early in the note the partials have barely slowed: a sounding, bounded mix.
    const float early = g.run(10.0f);
    EXPECT_NE(early, 0.0f);
    EXPECT_LE(std::fabs(early), 1.0f);
    // Far into the note every partial has almost stopped moving: neighbouring samples agree.
    EXPECT_NEAR(g.run(1e7f), g.run(1e7f + 1000.0f), 1e-3f);
}

TEST(SqrtSine, FollowsTheRootOfTheScaledInput) {
    struct Case {
        float phase, x, expected;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},
        {0.0f, 2.4674011f, 2.0f},   // sqrt = pi/2
        {3.0f, 0.61685028f, 2.0f},  // (3 + 1) x = (pi/2)^2
        {-3.0f, 1.0f, 0.0f},        // negative radicand: silent, not NaN
        {0.0f, -4.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " x " << c.x);
        Generator g(NodeType::SqrtSine);
        g.node->params[0] = 2.0f;
        g.node->params[2] = c.phase;
        EXPECT_NEAR(g.run(c.x, 7), c.expected, 1e-6f);
    }
}

TEST(Constant, ReturnsAmplitudeAndCarriesTheSlot) {
    Generator g(NodeType::Constant);
    g.node->params[0] = -0.75f;
    EXPECT_EQ(g.run(123.0f, 4), -0.75f);
    EXPECT_EQ(g.run(-9.0f, 6), -0.75f);
}

}  // namespace
