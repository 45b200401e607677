// Generators: oscillators, table noise, the additive and square-root-sine tones, constants.
//
// X is inputA's output (the note phase in cycles unless a subtree replaces it), B inputB's.
// Every stored value is one r() of a double expression; a missing input reads as 0.
#include <cmath>

#include "core/float_math.h"
#include "core/float_text.h"
#include "core/noise_table.h"
#include "core/shortcuts.h"
#include "nodes/node_io.h"
#include "nodes/node_processes.h"

namespace {

using node_io::processChunk;
using node_io::processChunkByTime;
using node_io::processSample;

// The phase offset in half-cycles, shifted by inputB (b) when a modulating subtree is attached.
double phaseOffset(const Node& node, float b) {
    const float phase = node.params[2];
    if (node.inputB == nullptr) return phase;
    return r(static_cast<double>(b) + phase);
}

// Saw and Triangle: position within the two-unit period, sign of the dividend kept.
float sawPosition(const Node& node, float x, float b) {
    const float t = r(static_cast<double>(x) * node.params[1] * kInvRate + phaseOffset(node, b));
    return r(fmod2(static_cast<double>(t)));
}

// Square and Sine: the angle in radians.
float sineAngle(const Node& node, float x, float b) {
    return r(static_cast<double>(x) * node.params[1] * kTwoPiOverRate + phaseOffset(node, b) * kPi);
}

// Paul Kellet's refined pink filter on one slot's memories b0..b6; the coefficients are
// double constants.
float pinkFilter(float* b, float w) {
    const double wd = w;
    b[0] = r(wd * 0.0555179 + b[0] * 0.99886);
    b[1] = r(wd * 0.0750759 + b[1] * 0.99332);
    b[2] = r(wd * 0.153852 + b[2] * 0.969);
    b[3] = r(wd * 0.3104856 + b[3] * 0.8665);
    b[4] = r(wd * 0.5329522 + b[4] * 0.55);
    b[5] = r(b[5] * (-0.7616) - wd * 0.016898);
    const float pink = r(static_cast<double>(b[0]) + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + wd * 0.5362);
    b[6] = r(wd * 0.115926);
    return pink;
}

// One partial of the additive tone: its speed falls as x grows, approaching divisor.
float additivePartial(double x, double multiplier, double divisor, float frequency) {
    const double speed = multiplier * frequency / (1.0 + x / divisor);
    return r(std::sin(x * speed * 360.0 / kSampleRate * kPi / 180.0));
}

// One sample of each type, for the voice in `slot`, from inputA's value x and inputB's b.
float saw(Node& node, int32_t, float x, float b) {
    const float m = sawPosition(node, x, b);
    return r((1.0 - m) * node.params[0]);
}

float triangle(Node& node, int32_t, float x, float b) {
    float m = sawPosition(node, x, b);
    if (m > 1.0f) m = r(1.0 - (static_cast<double>(m) - 1.0));
    return r(static_cast<double>(m) * node.params[0]);
}

float square(Node& node, int32_t, float x, float b) {
    const float s = r(std::sin(static_cast<double>(sineAngle(node, x, b))));
    const float amplitude = node.params[0];
    return s < 0.0f ? -amplitude : amplitude;
}

float sine(Node& node, int32_t, float x, float b) {
    const float s = r(std::sin(static_cast<double>(sineAngle(node, x, b))));
    return r(static_cast<double>(s) * node.params[0]);
}

float noise(Node& node, int32_t slot, float x, float) {
    const float phase = node.params[2];
    const bool pink = phase > 0.5f;
    const double step = static_cast<double>(x) * node.params[1] * kInvRate;
    float t;
    if (pink) {
        const float offset = r((static_cast<double>(phase) - 0.5) * 2.0);
        t = r(offset + step);
    } else {
        const float offset = r(static_cast<double>(phase) * 2.0);
        t = r(step + offset);
    }
    // One unit of t is the whole table; the low 16 bits of the entry number wrap it.
    const int64_t entry = truncToInt64(static_cast<double>(t) * 65536.0);
    const auto index = static_cast<uint16_t>(static_cast<uint64_t>(entry) & 0xFFFFu);
    const float w = noiseTable().levels[index];
    if (!pink) return r(static_cast<double>(w) * node.params[0]);
    const float p = pinkFilter(node.pinkState[slot], w);
    return r(static_cast<double>(p) * node.params[0]);
}

float additive(Node& node, int32_t, float input, float) { return additiveSample(node, input); }

float sqrtSine(Node& node, int32_t, float x, float) {
    const double radicand = (static_cast<double>(node.params[2]) + 1.0) * x;
    // No real root below zero: the tone is silent there rather than NaN.
    if (radicand < 0.0) return 0.0f;
    const float s = r(std::sin(std::sqrt(radicand)));
    return r(static_cast<double>(s) * node.params[0]);
}

float constant(Node& node, int32_t, float, float) { return node.params[0]; }

}  // namespace

float additiveSample(const Node& node, float input) {
    const double x = input;
    const float frequency = node.params[1];
    const double s8 = additivePartial(x, 8.0, 700.0, frequency);
    const double s6 = additivePartial(x, 6.0, 800.0, frequency);
    const double s4 = additivePartial(x, 4.0, 400.0, frequency);
    const double s2 = additivePartial(x, 2.0, 800.0, frequency);
    const double s1 = additivePartial(x, 1.0, 900.0, frequency);
    float a = r((s6 + s8) * 0.5);
    a = r((s4 + a) * 0.5);
    a = r((s2 + a) * 0.5);
    a = r((s1 + a) * 0.5);
    return r(static_cast<double>(a) * node.params[0]);
}

float processSaw(Node& node) { return processSample<saw>(node); }
void chunkSaw(Node& node, int32_t slot, int32_t frames) { processChunk<saw>(node, slot, frames); }
float processTriangle(Node& node) { return processSample<triangle>(node); }
void chunkTriangle(Node& node, int32_t slot, int32_t frames) { processChunk<triangle>(node, slot, frames); }
float processSquare(Node& node) { return processSample<square>(node); }
void chunkSquare(Node& node, int32_t slot, int32_t frames) {
    processChunkByTime<square, node_io::KeyInput::A>(node, slot, frames);
}
float processSine(Node& node) { return processSample<sine>(node); }
void chunkSine(Node& node, int32_t slot, int32_t frames) {
    processChunkByTime<sine, node_io::KeyInput::A>(node, slot, frames);
}
float processNoise(Node& node) { return processSample<noise>(node); }
void chunkNoise(Node& node, int32_t slot, int32_t frames) { processChunk<noise>(node, slot, frames); }
float processAdditive(Node& node) { return processSample<additive>(node); }
void chunkAdditive(Node& node, int32_t slot, int32_t frames) {
    processChunkByTime<additive, node_io::KeyInput::A>(node, slot, frames);
}
float processSqrtSine(Node& node) { return processSample<sqrtSine>(node); }
void chunkSqrtSine(Node& node, int32_t slot, int32_t frames) {
    processChunkByTime<sqrtSine, node_io::KeyInput::A>(node, slot, frames);
}
float processConstant(Node& node) { return processSample<constant>(node); }
void chunkConstant(Node& node, int32_t slot, int32_t frames) { processChunk<constant>(node, slot, frames); }

bool checkNoise(const Node& node, ParamProblem& problem) {
    if (!std::isfinite(node.params[1])) {
        return problem.set(0, [&] {
            return "Noise frequency from octave " + floatText(node.params[3]) + ", semitone " +
                   floatText(node.params[4]) + ", fine " + floatText(node.params[5]) + " is not finite";
        });
    }
    if (!std::isfinite(node.params[2])) {
        return problem.set(5, [&] { return "Noise phase " + floatText(node.params[2]) + " is not finite"; });
    }
    return true;
}
