// LFOs, combiners and shapers: wave values at their turning points, unipolar mapping,
// NaN handling of Max and the shaper curves.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/float_math.h"
#include "nodes/node.h"
#include "nodes/node_types.h"

namespace {

// A node with two terminals wired in: inputA (slot carrier, or A / x) and inputB (voice time
// for the LFOs, B for the combiners).
struct Wired {
    Node* a = createNode(NodeType::Terminal);
    Node* b = createNode(NodeType::Terminal);
    Node* node;

    explicit Wired(NodeType type) : node(createNode(type)) {
        node->inputA = a;
        node->inputB = b;
    }
    ~Wired() {
        freeNodeTree(node);
        delete a;
        delete b;
    }
    Wired(const Wired&) = delete;
    Wired& operator=(const Wired&) = delete;

    float run(float aValue, float bValue, int slot = 0) {
        a->output = aValue;
        a->voiceSlot = slot;
        b->output = bValue;
        b->voiceSlot = (slot + 1) % kVoiceSlots;  // only inputA's slot may be copied
        const float value = node->process(*node);
        EXPECT_EQ(floatBits(node->output), floatBits(value));
        EXPECT_EQ(node->voiceSlot, slot);
        return value;
    }
};

struct LfoCase {
    NodeType type;
    bool unipolar;
    float phase;  // with T = 0 the position t is the phase
    float expected;  // amplitude 1
};

TEST(Lfos, ValuesAtTimeZero) {
    const LfoCase cases[] = {
        {NodeType::LfoTriangle, false, 0.0f, 0.0f},
        {NodeType::LfoTriangle, false, 1.0f, 1.0f},
        {NodeType::LfoTriangle, false, 1.5f, 0.5f},
        {NodeType::LfoTriangle, false, 2.5f, 0.5f},
        {NodeType::LfoTriangle, true, 0.0f, 0.5f},
        {NodeType::LfoTriangle, true, 1.0f, 1.0f},
        {NodeType::LfoSquare, false, 0.0f, 1.0f},
        {NodeType::LfoSquare, false, 1.0f, 1.0f},  // exactly 1 is still the high half
        {NodeType::LfoSquare, false, 1.5f, -1.0f},
        {NodeType::LfoSquare, true, 1.5f, 0.0f},
        {NodeType::LfoSquare, true, 0.5f, 1.0f},
        {NodeType::LfoSine, false, 0.0f, 0.0f},
        {NodeType::LfoSine, false, 0.5f, 1.0f},
        {NodeType::LfoSine, true, 0.0f, 0.5f},
        {NodeType::LfoSine, true, 1.5f, 0.0f},
        {NodeType::LfoSinc, false, 0.0f, 0.0f},  // x = 0 is defined as 0, not NaN
        {NodeType::LfoSinc, true, 0.0f, 0.5f},
    };
    for (const LfoCase& c : cases) {
        SCOPED_TRACE(testing::Message() << nodeTypeName(c.type) << " unipolar " << c.unipolar << " phase " << c.phase);
        Wired w(c.type);
        w.node->params[2] = c.phase;
        w.node->unipolar = c.unipolar ? 1 : 0;
        EXPECT_NEAR(w.run(0.0f, 0.0f, 5), c.expected, 1e-7f);
    }
}

TEST(Lfos, RunOnTheVoiceTime) {
    // Rate 1: the sine completes one cycle per second, the triangle half a cycle.
    Wired sine(NodeType::LfoSine);
    sine.node->params[1] = 1.0f;
    EXPECT_NEAR(sine.run(0.0f, 11025.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(sine.run(0.0f, 33075.0f), -1.0f, 1e-6f);

    Wired triangle(NodeType::LfoTriangle);
    triangle.node->params[0] = 3.0f;
    triangle.node->params[1] = 1.0f;
    EXPECT_NEAR(triangle.run(0.0f, 22050.0f), 1.5f, 1e-5f);
    EXPECT_NEAR(triangle.run(0.0f, 66150.0f), 1.5f, 1e-5f);

    // The sinc rings down from about its amplitude: amplitude before the unipolar mapping.
    Wired sinc(NodeType::LfoSinc);
    sinc.node->params[0] = 0.5f;
    sinc.node->params[1] = 1.0f;
    EXPECT_NEAR(sinc.run(0.0f, 1.0f), 0.5f, 1e-6f);
    sinc.node->unipolar = 1;
    EXPECT_NEAR(sinc.run(0.0f, 1.0f), 0.75f, 1e-6f);
    sinc.node->unipolar = 0;
    EXPECT_LT(std::fabs(sinc.run(0.0f, 44100.0f * 10)), 0.01f);
}

TEST(Combiners, AddMultiplyMax) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        NodeType type;
        float a, b, expected;
    } cases[] = {
        {NodeType::Add, 1.5f, -0.25f, 1.25f},
        {NodeType::Add, 1.0f, 1e-8f, 1.0f},  // rounded to float
        {NodeType::Multiply, 1.5f, -0.25f, -0.375f},
        {NodeType::Max, 2.0f, 2.0f, 2.0f},
        {NodeType::Max, -1.0f, 3.0f, 3.0f},
        {NodeType::Max, 3.0f, -1.0f, 3.0f},
        {NodeType::Max, nan, 1.0f, 1.0f},  // failed comparison takes B
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << nodeTypeName(c.type) << " " << c.a << " " << c.b);
        Wired w(c.type);
        EXPECT_EQ(w.run(c.a, c.b, 2), c.expected);
    }
    Wired max(NodeType::Max);
    EXPECT_TRUE(std::isnan(max.run(1.0f, nan)));
    // Equal values of different sign: B is taken.
    EXPECT_TRUE(std::signbit(max.run(0.0f, -0.0f)));
}

TEST(Waveshaper, CurvePassesThroughUnitPointsForEveryDrive) {
    for (float drive : {0.0f, 0.3f, 0.5f, 1.0f}) {
        SCOPED_TRACE(drive);
        Wired w(NodeType::Waveshaper);
        w.node->params[0] = drive;
        EXPECT_EQ(w.run(0.0f, 0.0f), 0.0f);
        EXPECT_EQ(w.run(1.0f, 0.0f), 1.0f);
        EXPECT_EQ(w.run(-1.0f, 0.0f), -1.0f);
    }
    Wired soft(NodeType::Waveshaper);
    EXPECT_EQ(soft.run(2.0f, 0.0f), 1.2f);
    Wired hard(NodeType::Waveshaper);
    hard.node->params[0] = 1.0f;
    EXPECT_NEAR(hard.run(1e-8f, 0.0f) / 1e-8f, 101.0f, 1e-3f);  // slope 101 at zero
}

TEST(Waveshaper, DrivePowerIsTakenInDouble) {
    // For this drive float(pow(d, 10)) in double and powf(d, 10) differ by one step, and the
    // difference survives into k = 1.00153399 (powf would give 1.0015341) and the output.
    Wired w(NodeType::Waveshaper);
    w.node->params[0] = 0x1.51f97p-2f;
    EXPECT_EQ(w.run(0.25f, 0.0f), 0x1.2d6ffp-2f);
}

TEST(Saturator, FoldsAndBlends) {
    struct Case {
        float blend, x, expected;
    } cases[] = {
        {0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f},  {0.0f, -0.5f, -1.0f}, {0.0f, 2.0f, -8.0f},
        {0.0f, 0.25f, 0.75f}, {1.0f, 0.3f, 0.3f}, {1.0f, -7.0f, -7.0f}, {0.5f, 0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " x " << c.x);
        Wired w(NodeType::Saturator);
        w.node->params[0] = c.blend;
        EXPECT_EQ(w.run(c.x, 0.0f), c.expected);
    }
}

}  // namespace
