// Biquad filter nodes: the exponential cutoff mapping, the Audio EQ Cookbook coefficients,
// the Direct Form I step and the two-stage per-slot process.
//
// Coefficients are recomputed every sample from the cutoff control plus inputB (the filter
// envelope unless a subtree is attached), so each voice's cutoff follows its own envelope.
#include "nodes/filters.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/constants.h"
#include "core/float_math.h"
#include "core/shortcuts.h"
#include "nodes/node_processes.h"
#include "nodes/node_types.h"

namespace {

constexpr double kCutoffSpan = 7040.0;  // hertz per unit of exp(control) - 1

constexpr int kMemoBits = std::countr_zero(static_cast<unsigned>(kCoefficientMemoSize));

struct Angle {
    double cw;  // cos w, rounded to float
    double sw;  // sin w, rounded to float
};

Angle angleOf(float fc) {
    const float w = r(static_cast<double>(fc) * kTwoPi / static_cast<double>(kSampleRate));
    return {r(std::cos(static_cast<double>(w))), r(std::sin(static_cast<double>(w)))};
}

// The cookbook sin(w)/(2Q) of the cut types, with Q = 5 * resonance.
double cutAlpha(const Angle& angle, float resonance) { return r(angle.sw / (2.0 * 5.0 * resonance)); }

void setCoefficients(BiquadStage& stage, float b0, float b1, float b2, float a0, float a1, float a2) {
    stage.b0 = b0;
    stage.b1 = b1;
    stage.b2 = b2;
    stage.a0 = a0;
    stage.a1 = a1;
    stage.a2 = a2;
}

void computeCoefficients(const Node& node, BiquadStage& stage, float fc) {
    // Not a filter type: the stages keep what they hold.
    const FilterCoefficients coefficients = nodeTypeInfo(node.type).coefficients;
    if (coefficients != nullptr) coefficients(stage, fc, node.params);
}

// Hertz above 1 for a cutoff control: 7040 * (e^control - 1), each step rounded to float.
float cutoffOffset(float control) {
    return r((static_cast<double>(r(std::exp(static_cast<double>(control)))) - 1.0) * kCutoffSpan);
}

// The shelf terms shared by both shelf types: S = sqrt(A)/Q * sin w and the two sums P, M.
struct ShelfTerms {
    double a;
    double cw;
    double s;
    double p;
    double m;
};

ShelfTerms shelfTerms(float fc, float resonance, float shelfGain) {
    const Angle angle = angleOf(fc);
    const double a = shelfGain;
    const double s = static_cast<double>(r(static_cast<double>(r(std::sqrt(a))) / resonance)) * angle.sw;
    return {a, angle.cw, s, (a + 1.0) + (a - 1.0) * angle.cw, (a + 1.0) - (a - 1.0) * angle.cw};
}

// True when the slot's stages already hold the coefficients of these exact inputs; otherwise
// records them as the inputs of the coefficients about to be computed.
bool coefficientsHold(Node& node, int32_t slot, float modulation) {
    if (!engineShortcuts()) return false;
    Node::CoefficientKey& key = node.coefficientKeys[slot];
    const Node::CoefficientKey now{true, floatBits(node.params[0]), floatBits(modulation), floatBits(node.params[1]),
                                   floatBits(node.params[2])};
    if (key.valid && key.cutoff == now.cutoff && key.modulation == now.modulation && key.resonance == now.resonance &&
        key.shelfGain == now.shelfGain) {
        return true;
    }
    key = now;
    return false;
}

// Both stages take the coefficients of the cutoff control plus `modulation`.
void followCutoff(Node& node, int32_t slot, BiquadStage& first, BiquadStage& second, float modulation) {
    if (coefficientsHold(node, slot, modulation)) return;
    computeCoefficients(node, first, filterCutoff(node.params[0], modulation));
    setCoefficients(second, first.b0, first.b1, first.b2, first.a0, first.a1, first.a2);
}

// The node's memo, emptied when the parameters it was filled for have changed; nullptr when the
// node has none.
CoefficientMemo* memoFor(Node& node, uint32_t cutoff, uint32_t resonance, uint32_t shelfGain) {
    CoefficientMemo* memo = node.coefficientMemo.get();
    if (memo == nullptr) return nullptr;
    const uint32_t params[kMemoParams] = {cutoff, resonance, shelfGain, 0, 0};
    if (memoParamsChange(node, params)) {
        for (int i = 0; i < kCoefficientMemoSize; ++i) memo[i].valid = false;
        if (node.timedMemo) {
            for (int i = 0; i < kTimedMemoFrames; ++i) node.timedMemo[i].valid = false;
        }
    }
    return memo;
}

// The coefficients for `modulation` (whose bits are `bits`): from the memo when it holds them,
// else computed (in a stage of their own, so that the running ones never leave registers) and
// kept there.
CoefficientMemo recall(const Node& node, CoefficientMemo* memo, float modulation, uint32_t bits, float voiceTime,
                       const BiquadStage& like) {
    CoefficientMemo* entry = memo != nullptr ? &memo[(bits * 0x9E3779B1u) >> (32 - kMemoBits)] : nullptr;
    // A filter with a memo by time looks there first (and only there, while the time is in it).
    if (memo != nullptr && node.timedMemo && voiceTime >= 0.0f && voiceTime < static_cast<float>(kTimedMemoFrames)) {
        entry = &node.timedMemo[static_cast<int32_t>(voiceTime)];
    }
    if (entry != nullptr && entry->valid && entry->modulation == bits) return *entry;
    BiquadStage fresh = like;
    computeCoefficients(node, fresh, filterCutoff(node.params[0], modulation));
    const CoefficientMemo computed{true, bits, fresh.b0, fresh.b1, fresh.b2, fresh.a0, fresh.a1, fresh.a2};
    if (entry != nullptr) *entry = computed;
    return computed;
}

// One sample through both stages, mixed with the dry input.
float filterSample(const Node& node, BiquadStage& first, BiquadStage& second, float x) {
    stepBiquad(first, x);
    stepBiquad(second, first.y);
    const double mix = node.mix;
    return r((1.0 - mix) * x + mix * second.y);
}

}  // namespace

float filterCutoff(float cutoff, float modulation) {
    const double base = 1.0 + static_cast<double>(cutoffOffset(cutoff));
    float fc = r(static_cast<double>(cutoffOffset(modulation)) + base);
    if (fc < 1.0f) fc = 1.0f;  // NaN passes unchanged
    return fc;
}

float loadTimeCutoff(float cutoff) { return r(1.0 + static_cast<double>(cutoffOffset(cutoff))); }

void lowpassCoefficients(BiquadStage& stage, float fc, float resonance) {
    const Angle angle = angleOf(fc);
    const double alpha = cutAlpha(angle, resonance);
    const float a0 = r(1.0 + alpha);
    const float b0 = r((1.0 - angle.cw) / (2.0 * a0));
    const float b1 = r((1.0 - angle.cw) / a0);
    const float a1 = r(-2.0 * angle.cw / a0);
    const float a2 = r((1.0 - alpha) / a0);
    setCoefficients(stage, b0, b1, b0, a0, a1, a2);
}

void highpassCoefficients(BiquadStage& stage, float fc, float resonance) {
    const Angle angle = angleOf(fc);
    const double alpha = cutAlpha(angle, resonance);
    const float a0 = r(1.0 + alpha);
    const double n = r(1.0 / a0);
    const float b0 = r((1.0 + angle.cw) * n * 0.5);
    const float b1 = -2.0f * b0;  // exact in float
    const float a1 = r(-2.0 * angle.cw * n);
    const float a2 = r((1.0 - alpha) * n);
    setCoefficients(stage, b0, b1, b0, a0, a1, a2);
}

void notchCoefficients(BiquadStage& stage, float fc, float resonance) {
    const Angle angle = angleOf(fc);
    const double alpha = cutAlpha(angle, resonance);
    const float a0 = r(1.0 + alpha);
    const float n = r(1.0 / a0);
    const float b1 = r(-2.0 * angle.cw * n);
    const float a2 = r((1.0 - alpha) * n);
    setCoefficients(stage, n, b1, n, a0, b1, a2);
}

// An all-pass: unit magnitude at every frequency, the phase turning through 360 degrees around
// fc. With resonance > 0 and fc below half the sample rate both poles lie inside the unit circle.
void filter31Coefficients(BiquadStage& stage, float fc, float resonance) {
    const Angle angle = angleOf(fc);
    const double alpha = cutAlpha(angle, resonance);
    const float a0 = r(1.0 + alpha);
    const double n = r(1.0 / a0);
    const float b0 = r((1.0 - alpha) * n);
    const float b1 = r(-2.0 * angle.cw * n);
    const float b2 = r((1.0 + alpha) * n);
    setCoefficients(stage, b0, b1, b2, a0, b1, b0);
}

void bandpassCoefficients(BiquadStage& stage, float fc, float resonance) {
    const Angle angle = angleOf(fc);
    const double alpha = cutAlpha(angle, resonance);
    const float a0 = r(1.0 + alpha);
    const double n = r(1.0 / a0);
    const float b0 = r(angle.sw * n * 0.5);
    const float a1 = r(-2.0 * angle.cw * n);
    const float a2 = r((1.0 - alpha) * n);
    setCoefficients(stage, b0, 0.0f, -b0, a0, a1, a2);
}

void lowShelfCoefficients(BiquadStage& stage, float fc, float resonance, float shelfGain) {
    const ShelfTerms t = shelfTerms(fc, resonance, shelfGain);
    const float a0 = r(t.p + t.s);
    const double n = r(1.0 / a0);
    const float b0 = r(t.a * (t.m + t.s) * n);
    const float b1 = r(2.0 * t.a * ((t.a - 1.0) - (t.a + 1.0) * t.cw) * n);
    const float b2 = r(t.a * (t.m - t.s) * n);
    const float a1 = r(-2.0 * ((t.a - 1.0) + (t.a + 1.0) * t.cw) * n);
    const float a2 = r((t.p - t.s) * n);
    setCoefficients(stage, b0, b1, b2, a0, a1, a2);
}

void highShelfCoefficients(BiquadStage& stage, float fc, float resonance, float shelfGain) {
    const ShelfTerms t = shelfTerms(fc, resonance, shelfGain);
    const float a0 = r(t.m + t.s);
    const double n = r(1.0 / a0);
    const float b0 = r(t.a * (t.p + t.s) * n);
    const float b1 = r(-2.0 * t.a * ((t.a - 1.0) + (t.a + 1.0) * t.cw) * n);
    const float b2 = r(t.a * (t.p - t.s) * n);
    const float a1 = r(2.0 * ((t.a - 1.0) - (t.a + 1.0) * t.cw) * n);
    const float a2 = r((t.m - t.s) * n);
    setCoefficients(stage, b0, b1, b2, a0, a1, a2);
}

float processFilter(Node& node) {
    float x = 0.0f;
    if (node.inputA != nullptr) {
        node.voiceSlot = node.inputA->voiceSlot;
        x = node.inputA->output;
    }
    BiquadStage& first = node.filterStages[node.voiceSlot][0];
    BiquadStage& second = node.filterStages[node.voiceSlot][1];
    if (node.inputB != nullptr) followCutoff(node, node.voiceSlot, first, second, node.inputB->output);
    const float out = filterSample(node, first, second, x);
    node.output = out;
    return out;
}

namespace {

// A stage as the chunk loop holds it: coefficients and history are floats kept as doubles
// (exactly), so that a sample converts only its new input and output. The step is the same
// arithmetic as stepBiquad, term by term.
struct RunningCoefficients {
    double b0, b1, b2, a1, a2;
};

struct RunningHistory {
    double x0, x1, x2, y0, y1, y2;
};

RunningCoefficients runningCoefficients(float b0, float b1, float b2, float a1, float a2) { return {b0, b1, b2, a1, a2}; }

RunningHistory runningHistory(const BiquadStage& stage) {
    return {stage.x0, stage.x1, stage.x2, stage.y0, stage.y1, stage.y2};
}

void storeHistory(BiquadStage& stage, const RunningHistory& h) {
    stage.x0 = static_cast<float>(h.x0);
    stage.x1 = static_cast<float>(h.x1);
    stage.x2 = static_cast<float>(h.x2);
    stage.y0 = static_cast<float>(h.y0);
    stage.y1 = static_cast<float>(h.y1);
    stage.y2 = static_cast<float>(h.y2);
    stage.y = stage.y0;
}

// Moves the history one sample on, with x (times the gain) as its newest input.
inline void shiftIn(RunningHistory& h, float gain, float x) {
    h.x2 = h.x1;
    h.x1 = h.x0;
    h.y2 = h.y1;
    h.y1 = h.y0;
    h.x0 = r(static_cast<double>(gain) * x);
}

inline float runStage(RunningHistory& h, const RunningCoefficients& c, float gain, float x) {
    shiftIn(h, gain, x);
    float y = r(c.b0 * h.x0 + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2);
    if ((floatBits(y) & kFloatExponentMask) == 0) y = 0.0f;
    h.y0 = y;
    return y;
}

// A filter at rest (zeros of either sign all through its history) fed zeros stays at rest: with
// finite coefficients and gain each step sums zeros, which the flush makes +0. What is left to
// work out is the dry part of each output and the last inputs in the history.
bool atRest(const RunningHistory& h) {
    return h.x0 == 0.0 && h.x1 == 0.0 && h.x2 == 0.0 && h.y0 == 0.0 && h.y1 == 0.0 && h.y2 == 0.0;
}

bool isFinite(const RunningCoefficients& c) {
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) &&
           std::isfinite(c.a2);
}

bool allZero(const float* x, int32_t frames) {
    for (int32_t k = 0; k < frames; ++k) {
        if (x[k] != 0.0f) return false;  // NaN too
    }
    return true;
}

// Whether the slot's coefficients are those of the node's parameters now (and of the modulation
// the key holds).
bool keyHolds(const Node& node, const Node::CoefficientKey& key) {
    return key.valid && key.cutoff == floatBits(node.params[0]) && key.resonance == floatBits(node.params[1]) &&
           key.shelfGain == floatBits(node.params[2]);
}

bool modulationHolds(const float* modulation, int32_t frames, uint32_t held) {
    for (int32_t k = 0; k < frames; ++k) {
        if (floatBits(modulation[k]) != held) return false;
    }
    return true;
}

// Whether the slot's stages rest through the chunk (see atRest); if so, it has been rendered.
// Modulated coefficients must hold through it, so that nothing is recalled.
bool chunkRests(Node& node, int32_t slot, int32_t frames) {
    BiquadStage& first = node.filterStages[slot][0];
    BiquadStage& second = node.filterStages[slot][1];
    RunningHistory h1 = runningHistory(first);
    RunningHistory h2 = runningHistory(second);
    if (!atRest(h1) || !atRest(h2)) return false;
    if (node.inputB != nullptr) {
        const Node::CoefficientKey& key = node.coefficientKeys[slot];
        if (!keyHolds(node, key) || !modulationHolds(node.chunkB, frames, key.modulation)) return false;
    }
    const float gain = first.inputGain;
    const float* x = node.chunkA;
    if (!isFinite(runningCoefficients(first.b0, first.b1, first.b2, first.a1, first.a2)) ||
        !isFinite(runningCoefficients(second.b0, second.b1, second.b2, second.a1, second.a2)) ||
        !std::isfinite(gain) || !allZero(x, frames)) {
        return false;
    }
    const double wet = node.mix;
    const double dry = 1.0 - wet;
    const float y = 0.0f;
    for (int32_t k = 0; k < frames; ++k) node.chunk[k] = r(dry * x[k] + wet * y);
    // Only the last three steps leave their inputs in the history; every output is +0.
    for (int32_t k = std::max(frames - 3, 0); k < frames; ++k) {
        shiftIn(h1, gain, x[k]);
        h1.y0 = 0.0;
        shiftIn(h2, gain, y);
        h2.y0 = 0.0;
    }
    storeHistory(first, h1);
    storeHistory(second, h2);
    return true;
}

// The stages are held in locals over the chunk, so that they stay in registers. The parameters
// cannot change within it: only the modulation's bits are compared sample by sample.
void runChunk(Node& node, int32_t slot, int32_t frames) {
    BiquadStage& first = node.filterStages[slot][0];
    BiquadStage& second = node.filterStages[slot][1];
    RunningHistory h1 = runningHistory(first);
    RunningHistory h2 = runningHistory(second);
    const float gain = first.inputGain;  // both stages come from one template
    const double wet = node.mix;
    const double dry = 1.0 - wet;
    const float* x = node.chunkA;
    float* out = node.chunk;
    if (node.inputB == nullptr) {
        const RunningCoefficients c1 = runningCoefficients(first.b0, first.b1, first.b2, first.a1, first.a2);
        const RunningCoefficients c2 = runningCoefficients(second.b0, second.b1, second.b2, second.a1, second.a2);
        for (int32_t k = 0; k < frames; ++k) {
            const float y = runStage(h2, c2, gain, runStage(h1, c1, gain, x[k]));
            out[k] = r(dry * x[k] + wet * y);
        }
    } else {
        // Every path that sets coefficients with a modulation sets both stages alike.
        const float* modulation = node.chunkB;
        Node::CoefficientKey& key = node.coefficientKeys[slot];
        const uint32_t cutoff = floatBits(node.params[0]);
        const uint32_t resonance = floatBits(node.params[1]);
        const uint32_t shelfGain = floatBits(node.params[2]);
        bool valid = keyHolds(node, key);
        uint32_t held = key.modulation;
        CoefficientMemo* memo = memoFor(node, cutoff, resonance, shelfGain);
        const float* time = node.voiceTime != nullptr ? node.voiceTime : kSilentChunk;
        CoefficientMemo now{true, held, first.b0, first.b1, first.b2, first.a0, first.a1, first.a2};
        RunningCoefficients c = runningCoefficients(now.b0, now.b1, now.b2, now.a1, now.a2);
        for (int32_t k = 0; k < frames; ++k) {
            const uint32_t bits = floatBits(modulation[k]);
            if (!valid || bits != held) {
                now = recall(node, memo, modulation[k], bits, time[k], first);
                c = runningCoefficients(now.b0, now.b1, now.b2, now.a1, now.a2);
                valid = true;
                held = bits;
            }
            const float y = runStage(h2, c, gain, runStage(h1, c, gain, x[k]));
            out[k] = r(dry * x[k] + wet * y);
        }
        key = {valid, cutoff, held, resonance, shelfGain};
        setCoefficients(first, now.b0, now.b1, now.b2, now.a0, now.a1, now.a2);
        setCoefficients(second, now.b0, now.b1, now.b2, now.a0, now.a1, now.a2);
    }
    storeHistory(first, h1);
    storeHistory(second, h2);
}

}  // namespace

void chunkFilter(Node& node, int32_t slot, int32_t frames) {
    if (!chunkRests(node, slot, frames)) runChunk(node, slot, frames);
}

void resetFilterSlot(Node& node, int32_t slot) {
    node.filterStages[slot][0] = node.filterTemplate;
    node.filterStages[slot][1] = node.filterTemplate;
    node.coefficientKeys[slot].valid = false;  // the stages hold the template's coefficients now
}
