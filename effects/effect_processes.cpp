// The block functions of the effect units: a folding distortion, a four-tap delay whose
// feedback crosses between the sides, and a compressor with two detector modes.
//
// Each reads frames 0..n-1 of the unit's input region and writes (the compressor: adds into)
// the same frames of its output region. Products of floats are formed in double and rounded
// once where a value is stored.
#include "effects/effect_processes.h"

#include <cmath>
#include <cstdlib>

#include "core/float_math.h"

namespace {

constexpr int kDelayTaps = 4;

// Delay length in frames from p0, kept inside the line whatever the parameter holds.
int32_t delayLength(float p0) {
    const int32_t n = truncToInt32(p0);
    if (n < 1) return 1;
    if (n > kRegionFrames) return kRegionFrames;
    return n;
}

// (start + offset) mod length, in 0..length-1 also for negative offsets.
int32_t wrapIndex(int64_t start, int64_t offset, int32_t length) {
    int64_t index = (start + offset) % length;
    if (index < 0) index += length;
    return static_cast<int32_t>(index);
}

}  // namespace

void processDistortion(EffectUnit& unit, int32_t frameCount) {
    const double dry = unit.params[0];
    const double shaped = r(1.0 - dry);
    auto shape = [&](float x) {
        const double b = r(1.0 - std::fabs(static_cast<double>(x)));
        return r(4.0 * shaped * x * b + dry * x);
    };
    for (int32_t j = 0; j < frameCount; ++j) {
        unit.output[j].left = shape(unit.input[j].left);
        unit.output[j].right = shape(unit.input[j].right);
    }
}

void processDelay(EffectUnit& unit, int32_t frameCount) {
    const float* p = unit.params;
    const int32_t length = delayLength(p[0]);

    const float weightSum = r(((static_cast<double>(p[4]) + p[2]) + p[6]) + p[8]);
    const double g = weightSum > 1.0f ? r(1.0 / weightSum) : weightSum;
    const float positions[kDelayTaps] = {p[1], p[3], p[5], p[7]};
    const float rawWeights[kDelayTaps] = {p[2], p[4], p[6], p[8]};

    int32_t w = unit.writeIndex;
    if (w < 0 || w >= length) w = wrapIndex(w, 0, length);
    double weights[kDelayTaps];
    int32_t taps[kDelayTaps];
    for (int k = 0; k < kDelayTaps; ++k) {
        weights[k] = r(rawWeights[k] * g);
        taps[k] = wrapIndex(w, truncToInt32(static_cast<double>(positions[k]) * p[0]), length);
    }

    StereoFrame* line = unit.delayLine;
    float prevL = line[w].left;
    float prevR = line[w].right;
    const double feedback = p[9];
    const double smoothing = p[10];
    const double keep = r(1.0 - smoothing);

    for (int32_t j = 0; j < frameCount; ++j) {
        const double inL = unit.input[j].left;
        const double inR = unit.input[j].right;
        const double oldestL = line[w].left;
        const double oldestR = line[w].right;
        // Taps are summed in double and rounded only together with the dry input.
        double tapL = 0.0;
        double tapR = 0.0;
        for (int k = 0; k < kDelayTaps; ++k) {
            tapL += weights[k] * line[taps[k]].left;
            tapR += weights[k] * line[taps[k]].right;
        }
        unit.output[j].left = r(inL + tapL);
        unit.output[j].right = r(inR + tapR);

        const float newL = r(smoothing * r(inL - feedback * oldestL) + keep * prevL);
        const float newR = r(smoothing * r(inR - feedback * oldestR) + keep * prevR);
        // The sides cross on the way into the line (Delay.ImpulseCrossesSidesAndFeedsBackNegatively).
        line[w].left = newR;
        line[w].right = newL;
        prevL = newR;
        prevR = newL;

        if (++w == length) w = 0;
        for (int k = 0; k < kDelayTaps; ++k) {
            if (++taps[k] == length) taps[k] = 0;
        }
    }
    unit.writeIndex = w;
}

void processCompressor(EffectUnit& unit, int32_t frameCount) {
    const float* p = unit.params;
    const bool gainCurve = p[4] > 0.5f;
    const double level = p[0];
    const double m = r(gainCurve ? std::pow(10.0, 1.0 - 2.0 * level) : std::pow(10.0, 2.0 * level - 2.0));
    const double attack = r(std::pow(10.0, -2.0 * p[2]));
    const double release = r(std::pow(10.0, -2.0 - 3.0 * p[3]));

    // The gain starts afresh in every block (Compressor.GainFallsOnLoudInputAndRestartsEveryBlock).
    float e = 1.0f;
    for (int32_t j = 0; j < frameCount; ++j) {
        const double xL = unit.input[j].left;
        const double xR = unit.input[j].right;
        const float s = r(std::fabs(xL + xR));
        if (gainCurve) {
            const float target = r(1.0 / (m * s + 1.0));
            if (target < e) {
                e = r(e - attack * (static_cast<double>(e) - target));
            } else {
                e = r(e + release * (static_cast<double>(target) - e));
            }
        } else {
            const float detected = r(s * (static_cast<double>(e) * 0.5));
            if (detected > m) {
                e = r(e - attack * (detected - m));
            } else {
                e = r(e + release * (1.0 - e));
            }
        }
        unit.output[j].left = r(unit.output[j].left + xL * m * e);
        unit.output[j].right = r(unit.output[j].right + xR * m * e);
    }
}
