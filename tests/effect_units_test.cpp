// Effect units: the distortion curve, the delay's taps, crossing feedback and weight scaling,
// and the compressor's gain per block.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "effects/bus.h"
#include "effects/effect_processes.h"
#include "core/float_math.h"

namespace {

std::unique_ptr<EffectUnit> makeUnit(EffectType type, std::initializer_list<std::pair<int, float>> params) {
    auto unit = createEffectUnit(type);
    for (const auto& [index, value] : params) unit->params[index] = value;
    return unit;
}

TEST(Distortion, FoldsLoudInputAndKeepsTheDryShare) {
    struct Case {
        float dry, x, expected;
    } cases[] = {
        {0.0f, 0.5f, 1.0f},   {0.0f, 1.0f, 0.0f},   {0.0f, -0.5f, -1.0f}, {0.0f, 2.0f, -8.0f},
        {0.0f, 0.25f, 0.75f}, {0.0f, 0.0f, 0.0f},   {1.0f, 0.3f, 0.3f},   {1.0f, -5.5f, -5.5f},
        {0.5f, 0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dry " << c.dry << " x " << c.x);
        auto unit = makeUnit(EffectType::Distortion, {{0, c.dry}});
        unit->input[0] = {c.x, -c.x};
        unit->input[1] = {0.0f, c.x};
        unit->process(*unit, 2);
        EXPECT_EQ(unit->output[0].left, c.expected);
        EXPECT_EQ(unit->output[0].right, -c.expected);
        EXPECT_EQ(unit->output[1].left, 0.0f);
        EXPECT_EQ(unit->output[1].right, c.expected);
    }
}

// Runs `frames` frames through a delay in blocks of `block`, the input being an impulse of 1
// on the left at frame 0.
std::vector<StereoFrame> delayImpulse(EffectUnit& unit, int frames, int block) {
    std::vector<StereoFrame> out;
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        for (int j = 0; j < n; ++j) unit.input[j] = {start + j == 0 ? 1.0f : 0.0f, 0.0f};
        unit.process(unit, n);
        out.insert(out.end(), unit.output, unit.output + n);
    }
    return out;
}

TEST(Delay, ImpulseCrossesSidesAndFeedsBackNegatively) {
    constexpr int kLength = 8;
    // One tap at position 1.0 with weight 0.5: the weights sum to 0.5, so the weight is
    // scaled by that sum once more and the echo comes back at 0.25. Each later pass crosses
    // sides again, multiplied by -0.5.
    auto unit = makeUnit(EffectType::Delay, {{0, kLength}, {1, 1.0f}, {2, 0.5f}, {9, 0.5f}, {10, 1.0f}});
    const std::vector<StereoFrame> out = delayImpulse(*unit, 3 * kLength + 1, 5);  // blocks straddle the line
    for (int j = 0; j < static_cast<int>(out.size()); ++j) {
        SCOPED_TRACE(j);
        const float left = j == 0 ? 1.0f : j == 2 * kLength ? -0.5f * 0.25f : 0.0f;
        const float right = j == kLength ? 0.25f : j == 3 * kLength ? 0.25f * 0.25f : 0.0f;
        EXPECT_EQ(out[j].left, left);
        EXPECT_EQ(out[j].right, right);
    }
    EXPECT_EQ(unit->writeIndex, (3 * kLength + 1) % kLength);
}

TEST(Delay, TapPositionsOfTheLongLine) {
    // Each position alone, weight 1: the echo of an impulse appears after its tap distance.
    struct Case {
        int positionParam;
        float position;
        int distance;
    } cases[] = {
        {1, 1.0f, 44088}, {3, 0.5f, 22044}, {5, 0.33333334f, 29392}, {7, 0.25f, 33066},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        auto unit = makeUnit(EffectType::Delay, {{0, 44088.0f}, {c.positionParam, c.position},
                                                 {c.positionParam + 1, 1.0f}, {10, 1.0f}});
        const std::vector<StereoFrame> out = delayImpulse(*unit, 44089, 11028);
        int echo = -1;
        for (int j = 0; j < static_cast<int>(out.size()); ++j) {
            if (out[j].right != 0.0f) {
                EXPECT_EQ(echo, -1) << "second echo at " << j;
                echo = j;
            }
        }
        EXPECT_EQ(echo, c.distance);
        EXPECT_EQ(out[c.distance].right, 1.0f);
    }
}

TEST(Delay, WeightsAreScaledByTheirSum) {
    struct Case {
        float w1, w2, w3, w4;
        float expectedTap;  // output with every line frame at 1 and silent input
    } cases[] = {
        {0.25f, 0.25f, 0.0f, 0.0f, 0.25f},   // S = 0.5 <= 1: g = S, each weight halved
        {1.0f, 1.0f, 0.0f, 0.0f, 1.0f},      // S = 2: g = 1/S
        {0.1f, 0.75f, 0.1f, 0.05f, 1.0f},    // S = 1 in float: used unchanged
        {1.0f, 1.0f, 1.0f, 0.0f, 1.0f},      // S = 3: g = float(1/3)
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w1 << " " << c.w2 << " " << c.w3 << " " << c.w4);
        auto unit = makeUnit(EffectType::Delay, {{0, 16.0f}, {1, 1.0f}, {2, c.w1}, {3, 0.5f}, {4, c.w2},
                                                 {5, 0.25f}, {6, c.w3}, {7, 0.75f}, {8, c.w4}, {10, 1.0f}});
        for (int j = 0; j < 16; ++j) unit->delayLine[j] = {1.0f, 1.0f};
        unit->process(*unit, 1);
        EXPECT_NEAR(unit->output[0].left, c.expectedTap, 1e-7f);
        EXPECT_EQ(unit->output[0].left, unit->output[0].right);
    }
}

TEST(Delay, TapsAreSummedInDoubleAndRoundedWithTheInput) {
    // Tap products 2^-24 and 2^-50 beside a dry 1.0: summed unrounded they lift the result past
    // the halfway point to the next float; a float tap sum would tie and round back to 1.
    auto unit = makeUnit(EffectType::Delay, {{0, 4.0f}, {1, 1.0f}, {2, 0.5f}, {3, 0.5f}, {4, 0x1p-30f}, {10, 1.0f}});
    unit->delayLine[0] = {0x1p-22f, 0.0f};  // tap 1 reads the oldest frame (weight 0.25)
    unit->delayLine[2] = {0x1p-19f, 0.0f};  // tap 2 reads half the line back (weight 2^-31)
    unit->input[0] = {1.0f, 0.0f};
    unit->process(*unit, 1);
    EXPECT_EQ(unit->output[0].left, std::nextafter(1.0f, 2.0f));
}

TEST(Delay, LengthsAndPositionsOutsideTheLineStayInside) {
    struct Case {
        const char* what;
        float length;
        float position;
        int echoAt;  // frame where the right-side echo of a left impulse appears
    } cases[] = {
        {"length 0 acts as 1", 0.0f, 1.0f, 1},
        {"negative length acts as 1", -40.0f, 1.0f, 1},
        {"NaN length acts as 1", std::numeric_limits<float>::quiet_NaN(), 1.0f, 1},
        {"negative position wraps", 8.0f, -0.25f, 2},
        {"position above 1 wraps", 8.0f, 1.25f, 6},
        // Capped at the line's 176400 frames; the tap offset still scales with p0 itself.
        {"over-long length is capped", 1e9f, 1.0f, kRegionFrames - 1000000000 % kRegionFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto unit = makeUnit(EffectType::Delay, {{0, c.length}, {1, c.position}, {2, 1.0f}, {10, 1.0f}});
        const std::vector<StereoFrame> out = delayImpulse(*unit, c.echoAt + 1, 11028);
        int echo = -1;
        for (int j = 0; j < static_cast<int>(out.size()) && echo < 0; ++j) {
            if (out[j].right != 0.0f) echo = j;
        }
        EXPECT_EQ(echo, c.echoAt);
    }
}

TEST(Compressor, WithoutAttackAndReleaseItAddsScaledInput) {
    // p2 = 100, p3 = 500: attack and release are 0 in float, the gain stays 1.
    auto unit = makeUnit(EffectType::Compressor, {{0, 0.359375f}, {2, 100.0f}, {3, 500.0f}, {4, 1.0f}});
    const float m = r(std::pow(10.0, 1.0 - 2.0 * 0.359375));
    EXPECT_NEAR(m, 1.911f, 1e-3f);
    for (int j = 0; j < 64; ++j) {
        unit->input[j] = {static_cast<float>(std::sin(j * 0.3)), 0.5f};
        unit->output[j] = {0.25f, -0.125f};  // the compressor adds into its output
    }
    unit->process(*unit, 64);
    for (int j = 0; j < 64; ++j) {
        ASSERT_EQ(unit->output[j].left, r(0.25 + static_cast<double>(unit->input[j].left) * m)) << j;
        ASSERT_EQ(unit->output[j].right, r(-0.125 + 0.5 * m)) << j;
    }
}

TEST(Compressor, LevelPowerIsTakenInDouble) {
    // For this level 10^(1 - 2 p0) rounds to 2.51150274 from the double power; powf on the
    // float exponent would give 2.5115025.
    auto unit = makeUnit(EffectType::Compressor, {{0, 0x1.333be6p-2f}, {2, 100.0f}, {3, 500.0f}, {4, 1.0f}});
    unit->input[0] = {1.0f, 0.0f};
    unit->process(*unit, 1);
    EXPECT_EQ(unit->output[0].left, 2.51150274f);
}

TEST(Compressor, SilenceAddsNothing) {
    for (float mode : {0.0f, 1.0f}) {
        SCOPED_TRACE(mode);
        auto unit = makeUnit(EffectType::Compressor, {{0, 0.5f}, {2, 0.1f}, {3, 0.1f}, {4, mode}});
        for (int j = 0; j < 32; ++j) unit->output[j] = {0.5f, -0.5f};
        unit->process(*unit, 32);
        for (int j = 0; j < 32; ++j) {
            ASSERT_EQ(unit->output[j].left, 0.5f);
            ASSERT_EQ(unit->output[j].right, -0.5f);
        }
    }
}

TEST(Compressor, GainFallsOnLoudInputAndRestartsEveryBlock) {
    struct Case {
        const char* mode;
        float switchParam;
    } cases[] = {{"threshold", 0.0f}, {"gain curve", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto unit = makeUnit(EffectType::Compressor, {{0, 0.5f}, {2, 0.2f}, {3, 0.5f}, {4, c.switchParam}});
        const double m = r(c.switchParam > 0.5f ? std::pow(10.0, 0.0) : std::pow(10.0, -1.0));
        for (int j = 0; j < 256; ++j) unit->input[j] = {0.9f, 0.9f};

        std::vector<StereoFrame> blocks[2];
        for (auto& block : blocks) {
            for (int j = 0; j < 256; ++j) unit->output[j] = {0.0f, 0.0f};
            unit->process(*unit, 256);
            block.assign(unit->output, unit->output + 256);
        }
        // The first frame already applies a reduced gain, and it keeps falling.
        EXPECT_LT(blocks[0][0].left, 0.9 * m);
        EXPECT_LT(blocks[0][255].left, blocks[0][0].left);
        for (int j = 0; j < 256; ++j) {
            ASSERT_EQ(blocks[1][j].left, blocks[0][j].left) << j;  // gain state reset to 1
            ASSERT_EQ(blocks[1][j].right, blocks[0][j].right) << j;
        }
    }
}

}  // namespace
