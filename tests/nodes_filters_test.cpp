// Filter nodes: the cutoff mapping, the response each coefficient operation describes, the
// subnormal flush of the step and the per-slot two-stage process.
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/float_math.h"
#include "nodes/filters.h"
#include "nodes/node.h"
#include "nodes/node_processes.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kNyquist = 22050.0;

// Magnitude of a stage's transfer function at `hz`, from its (normalised) coefficients.
double magnitudeAt(const BiquadStage& s, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    const std::complex<double> z2 = z1 * z1;
    const double b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

using CoefficientOperation = void (*)(BiquadStage&, float, float, float);

template <void (*op)(BiquadStage&, float, float)>
void withoutGain(BiquadStage& stage, float fc, float q, float) {
    op(stage, fc, q);
}

TEST(FilterCutoff, MapsTheControlExponentially) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float cutoff, modulation, expected;
    } cases[] = {
        {0.0f, 0.0f, 1.0f},
        {0.2f, 0.0f, 1559.6754f},
        {1.0f, 0.0f, 12097.703f},
        {-5.0f, -3.0f, 1.0f},  // below 1 Hz: clamped
        {-0.001f, 0.0f, 1.0f},
        {2.0f, 1.0f, 57076.66f},  // no upper clamp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " modulation " << c.modulation);
        EXPECT_FLOAT_EQ(filterCutoff(c.cutoff, c.modulation), c.expected);
    }
    EXPECT_EQ(filterCutoff(0.2f, 0.0f), 1559.6754f);
    EXPECT_EQ(filterCutoff(1.0f, 0.0f), 12097.703f);
    // The envelope term adds its own 7040 (e^v - 1) hertz.
    EXPECT_NEAR(filterCutoff(0.2f, 0.2f), 1.0f + 2 * 7040.0f * (std::exp(0.2f) - 1.0f), 1e-3f);
    EXPECT_TRUE(std::isnan(filterCutoff(nan, 0.0f)));
}

struct ResponseCase {
    const char* name;
    CoefficientOperation op;
    float fc, resonance, shelfGain;
    double hz;
    double expected;
};

TEST(FilterCoefficients, ResponsesMatchTheirFilterType) {
    // Cut types use Q = 5 x resonance: resonance 0.5 gives a peak gain of 2.5 at fc.
    const ResponseCase cases[] = {
        {"lowpass DC", withoutGain<lowpassCoefficients>, 2000, 0.5f, 0, 0, 1.0},
        {"lowpass fc", withoutGain<lowpassCoefficients>, 2000, 0.5f, 0, 2000, 2.5},
        {"lowpass Nyquist", withoutGain<lowpassCoefficients>, 2000, 0.5f, 0, kNyquist, 0.0},
        {"highpass DC", withoutGain<highpassCoefficients>, 2000, 0.5f, 0, 0, 0.0},
        {"highpass fc", withoutGain<highpassCoefficients>, 2000, 0.5f, 0, 2000, 2.5},
        {"highpass Nyquist", withoutGain<highpassCoefficients>, 2000, 0.5f, 0, kNyquist, 1.0},
        {"notch DC", withoutGain<notchCoefficients>, 3000, 0.2f, 0, 0, 1.0},
        {"notch fc", withoutGain<notchCoefficients>, 3000, 0.2f, 0, 3000, 0.0},
        {"notch Nyquist", withoutGain<notchCoefficients>, 3000, 0.2f, 0, kNyquist, 1.0},
        {"bandpass DC", withoutGain<bandpassCoefficients>, 800, 0.5f, 0, 0, 0.0},
        {"bandpass fc", withoutGain<bandpassCoefficients>, 800, 0.5f, 0, 800, 2.5},
        {"bandpass Nyquist", withoutGain<bandpassCoefficients>, 800, 0.5f, 0, kNyquist, 0.0},
        {"all-pass DC", withoutGain<filter31Coefficients>, 1000, 0.3f, 0, 0, 1.0},
        {"all-pass fc", withoutGain<filter31Coefficients>, 1000, 0.3f, 0, 1000, 1.0},
        {"all-pass 137 Hz", withoutGain<filter31Coefficients>, 1000, 0.3f, 0, 137, 1.0},
        {"all-pass 15 kHz", withoutGain<filter31Coefficients>, 1000, 0.3f, 0, 15000, 1.0},
        // Shelves take A linearly as the cookbook amplitude: the shelf gain is A squared.
        {"low shelf DC", lowShelfCoefficients, 1000, 0.7f, 2.0f, 0, 4.0},
        {"low shelf Nyquist", lowShelfCoefficients, 1000, 0.7f, 2.0f, kNyquist, 1.0},
        {"low shelf cut DC", lowShelfCoefficients, 1000, 0.7f, 0.5f, 0, 0.25},
        {"high shelf DC", highShelfCoefficients, 1000, 0.7f, 2.0f, 0, 1.0},
        {"high shelf Nyquist", highShelfCoefficients, 1000, 0.7f, 2.0f, kNyquist, 4.0},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        BiquadStage stage{};
        stage.inputGain = 0.75f;
        stage.x1 = 0.125f;
        c.op(stage, c.fc, c.resonance, c.shelfGain);
        EXPECT_NEAR(magnitudeAt(stage, c.hz), c.expected, 1e-4 + 1e-4 * c.expected);
        // Only the six coefficients are written.
        EXPECT_EQ(stage.inputGain, 0.75f);
        EXPECT_EQ(stage.x1, 0.125f);
        EXPECT_NE(stage.a0, 0.0f);
    }
}

TEST(FilterCoefficients, LowpassAtOneHertzHasAZeroNumerator) {
    BiquadStage stage{};
    lowpassCoefficients(stage, filterCutoff(0.0f, 0.0f), 0.5f);
    EXPECT_EQ(stage.b0, 0.0f);
    EXPECT_EQ(stage.b1, 0.0f);
    EXPECT_EQ(stage.b2, 0.0f);
}

TEST(FilterCoefficients, AllPassPolesStayInsideTheUnitCircle) {
    // The denominator 1 + a1 z^-1 + a2 z^-2 is stable when |a2| < 1 and |a1| < 1 + a2. Below
    // about 2 Hz cos w rounds to 1 in float and the DC pole sits on the circle to rounding
    // precision, as it does for every cut type.
    for (float fc : {5.0f, 50.0f, 1559.6754f, 12097.703f, 22000.0f}) {
        for (float q : {0.0625f, 0.3f, 1.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << "fc " << fc << " q " << q);
            BiquadStage stage{};
            filter31Coefficients(stage, fc, q);
            EXPECT_LT(std::fabs(stage.a2), 1.0f);
            EXPECT_LT(std::fabs(stage.a1), 1.0f + stage.a2);
        }
    }
}

TEST(StepBiquad, FlushesZeroAndSubnormalResultsToPositiveZero) {
    struct Case {
        const char* what;
        float x;
        float expected;
    } cases[] = {
        {"subnormal", 1e-39f, 0.0f},
        {"negative subnormal", -1e-39f, 0.0f},
        {"negative zero", -0.0f, 0.0f},
        {"smallest normal kept", std::numeric_limits<float>::min(), std::numeric_limits<float>::min()},
        {"ordinary value", 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // b1, b2 = -1 and a1, a2 = 1 against zero histories keep the sign of b0 x0 in the
        // raw sum, so that -0 would survive without the flush.
        BiquadStage stage{};
        stage.inputGain = 1.0f;
        stage.b0 = 1.0f;
        stage.b1 = -1.0f;
        stage.b2 = -1.0f;
        stage.a1 = 1.0f;
        stage.a2 = 1.0f;
        stepBiquad(stage, c.x);
        EXPECT_EQ(floatBits(stage.y), floatBits(c.expected));
        EXPECT_EQ(floatBits(stage.y0), floatBits(c.expected));
    }
}

TEST(StepBiquad, ShiftsHistoriesAndAppliesTheInputGain) {
    BiquadStage stage{};
    stage.inputGain = 0.5f;
    stage.b0 = 1.0f;
    stage.b1 = 0.25f;
    stage.b2 = 0.125f;
    stage.a1 = -0.5f;
    stage.a2 = 0.25f;
    stepBiquad(stage, 2.0f);  // x0 = 1: y = 1
    EXPECT_EQ(stage.y, 1.0f);
    stepBiquad(stage, 0.0f);  // 0.25 * 1 + 0.5 * 1 = 0.75
    EXPECT_EQ(stage.y, 0.75f);
    stepBiquad(stage, 0.0f);  // 0.125 * 1 + 0.5 * 0.75 - 0.25 * 1 = 0.25
    EXPECT_EQ(stage.y, 0.25f);
    EXPECT_EQ(stage.x2, 1.0f);
    EXPECT_EQ(stage.y1, 0.75f);
    EXPECT_EQ(stage.y2, 1.0f);
}

// A filter node fed by a signal terminal and an envelope terminal, its stages prepared as the
// load step and voice start would leave them (template copied into every slot).
struct FilterNode {
    Node* signal = createNode(NodeType::Terminal);
    Node* envelope = createNode(NodeType::Terminal);
    Node* node;

    FilterNode(NodeType type, float cutoff, float resonance, float inputGain, float mix) : node(createNode(type)) {
        node->inputA = signal;
        node->inputB = envelope;
        node->params[0] = cutoff;
        node->params[1] = resonance;
        node->mix = mix;
        node->filterTemplate.inputGain = inputGain;
        for (auto& slot : node->filterStages) {
            slot[0] = node->filterTemplate;
            slot[1] = node->filterTemplate;
        }
    }
    ~FilterNode() {
        freeNodeTree(node);
        delete signal;
        delete envelope;
    }
    FilterNode(const FilterNode&) = delete;
    FilterNode& operator=(const FilterNode&) = delete;

    float run(float x, float level = 0.0f, int slot = 0) {
        signal->output = x;
        signal->voiceSlot = slot;
        envelope->output = level;
        const float value = node->process(*node);
        EXPECT_EQ(node->voiceSlot, slot);
        EXPECT_EQ(floatBits(node->output), floatBits(value));
        return value;
    }
};

float testSignal(int k) { return static_cast<float>(std::sin(k * 0.37) * 0.8 + std::sin(k * 2.9) * 0.3); }

TEST(ProcessFilter, MixZeroPassesTheInputUnchanged) {
    FilterNode f(NodeType::Lowpass, 0.2f, 0.3f, 1.0f, 0.0f);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(f.run(testSignal(k), 0.1f), testSignal(k)) << k;
}

TEST(ProcessFilter, OneHertzLowpassIsSilent) {
    FilterNode f(NodeType::Lowpass, 0.0f, 0.5f, 1.0f, 1.0f);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(f.run(testSignal(k)), 0.0f) << k;
}

TEST(ProcessFilter, BothStagesApplyTheirInputGain) {
    // DC through a lowpass: unit gain per stage, so the output settles at inputGain squared.
    FilterNode f(NodeType::Lowpass, 0.2f, 0.2f, 0.5f, 1.0f);
    float out = 0.0f;
    for (int k = 0; k < 5000; ++k) out = f.run(1.0f);
    EXPECT_NEAR(out, 0.25f, 1e-4f);
    // The two stages got the same coefficients; each kept its own gain.
    const BiquadStage& first = f.node->filterStages[0][0];
    const BiquadStage& second = f.node->filterStages[0][1];
    EXPECT_EQ(first.b0, second.b0);
    EXPECT_EQ(first.a2, second.a2);
    EXPECT_EQ(second.inputGain, 0.5f);
}

TEST(ProcessFilter, MixBlendsDryAndFiltered) {
    FilterNode f(NodeType::Lowpass, 0.0f, 0.5f, 1.0f, 0.25f);  // 1 Hz: filtered path is 0
    EXPECT_EQ(f.run(0.8f), r(0.75 * 0.8f));
}

TEST(ProcessFilter, VoicesOnDifferentSlotsAreIndependent) {
    auto alone = [](int slot, float level) {
        FilterNode f(NodeType::Lowpass, 0.1f, 0.4f, 1.0f, 1.0f);
        std::vector<float> out;
        for (int k = 0; k < 500; ++k) out.push_back(f.run(testSignal(k), level, slot));
        return out;
    };
    const std::vector<float> low = alone(2, 0.05f);
    const std::vector<float> high = alone(3, 0.6f);
    FilterNode shared(NodeType::Lowpass, 0.1f, 0.4f, 1.0f, 1.0f);
    for (int k = 0; k < 500; ++k) {
        ASSERT_EQ(shared.run(testSignal(k), 0.05f, 2), low[k]) << k;
        ASSERT_EQ(shared.run(testSignal(k), 0.6f, 3), high[k]) << k;
    }
    // Different envelope levels gave the two voices different coefficients in the same sample.
    EXPECT_NE(shared.node->filterStages[2][0].b0, shared.node->filterStages[3][0].b0);
    // Untouched slots kept their template state.
    EXPECT_EQ(shared.node->filterStages[0][0].y, 0.0f);
    EXPECT_EQ(shared.node->filterStages[0][0].b0, 0.0f);
}

TEST(ProcessFilter, WithoutInputBTheStagesKeepTheirCoefficients) {
    FilterNode f(NodeType::Highpass, 0.5f, 0.5f, 1.0f, 1.0f);
    f.node->inputB = nullptr;
    for (auto& slot : f.node->filterStages) {
        slot[0].b0 = 1.0f;
        slot[1].b0 = 0.5f;
    }
    EXPECT_EQ(f.run(0.5f), 0.25f);
    EXPECT_EQ(f.node->filterStages[0][0].b0, 1.0f);
    EXPECT_EQ(f.node->filterStages[0][1].b0, 0.5f);
}

TEST(ProcessFilter, AllPassPreservesEnergyAndDecays) {
    FilterNode f(NodeType::Filter31, 0.15f, 0.3f, 1.0f, 1.0f);
    double energy = 0.0;
    float last = 0.0f;
    for (int k = 0; k < 44100; ++k) {
        last = f.run(k == 0 ? 1.0f : 0.0f, 0.0f);
        ASSERT_LE(std::fabs(last), 1.0f) << k;
        energy += static_cast<double>(last) * last;
    }
    EXPECT_NEAR(energy, 1.0, 1e-3);
    EXPECT_EQ(last, 0.0f);  // decayed through the subnormal range and flushed
}

TEST(ProcessFilter, ShelvesUseParamTwoAsTheirGain) {
    // A steady DC input through two low-shelf stages with A = 2 comes out 16 times louder
    // (A squared per stage); inputGain is the stage's own field.
    FilterNode f(NodeType::LowShelf, 0.1f, 0.7f, 1.0f, 1.0f);
    f.node->params[2] = 2.0f;
    float out = 0.0f;
    for (int k = 0; k < 20000; ++k) out = f.run(0.01f);
    EXPECT_NEAR(out, 0.16f, 1e-4f);
}

// A chunk gives the bits of the per-sample process, state included, where a filter at rest is
// fed zeros (which it may pass over) and where it is not.
TEST(ChunkFilter, GivesThePerSampleBitsAtRestAndOutOfIt) {
    struct Case {
        const char* what;
        float inputGain, mix;
        std::vector<float> input;
        bool modulated;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {"zeros of both signs", 1.0f, 1.0f, {0.0f, -0.0f, -0.0f, 0.0f, -0.0f}, true},
        {"one zero", 1.0f, 1.0f, {-0.0f}, true},
        {"two zeros", 1.0f, 1.0f, {-0.0f, 0.0f}, false},
        {"negative gain", -0.5f, 1.0f, {0.0f, -0.0f, 0.0f, -0.0f}, false},
        {"part dry", 1.0f, 0.3f, {-0.0f, -0.0f, 0.0f}, true},
        {"negative wet", 1.0f, -0.2f, {0.0f, -0.0f, -0.0f, 0.0f}, false},
        {"a signal after the zeros", 1.0f, 1.0f, {0.0f, -0.0f, 0.5f, -0.25f, 0.0f, -0.0f}, true},
        {"a subnormal among the zeros", 1.0f, 1.0f, {0.0f, tiny, -0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterNode bySample(NodeType::Lowpass, 0.2f, 0.3f, c.inputGain, c.mix);
        FilterNode byChunk(NodeType::Lowpass, 0.2f, 0.3f, c.inputGain, c.mix);
        if (!c.modulated) bySample.node->inputB = byChunk.node->inputB = nullptr;
        const int frames = static_cast<int>(c.input.size());
        // Two chunks: the first leaves the key of the envelope's value, the second may rest on it.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<float> want;
            for (const float x : c.input) want.push_back(bySample.run(x, 0.1f));
            const std::vector<float> level(frames, 0.1f);
            const std::vector<float> time(frames, 0.0f);
            byChunk.node->chunkA = c.input.data();
            byChunk.node->chunkB = level.data();
            byChunk.node->voiceTime = time.data();
            chunkFilter(*byChunk.node, 0, frames);
            for (int k = 0; k < frames; ++k) EXPECT_EQ(floatBits(byChunk.node->chunk[k]), floatBits(want[k])) << k;
            for (int stage = 0; stage < 2; ++stage) {
                const BiquadStage& a = bySample.node->filterStages[0][stage];
                const BiquadStage& b = byChunk.node->filterStages[0][stage];
                const float wantState[] = {a.y, a.b0, a.b1, a.b2, a.a1, a.a2, a.x0, a.x1, a.x2, a.y0, a.y1, a.y2};
                const float gotState[] = {b.y, b.b0, b.b1, b.b2, b.a1, b.a2, b.x0, b.x1, b.x2, b.y0, b.y1, b.y2};
                for (int i = 0; i < 12; ++i) EXPECT_EQ(floatBits(gotState[i]), floatBits(wantState[i])) << stage << " " << i;
            }
        }
    }
}

}  // namespace
