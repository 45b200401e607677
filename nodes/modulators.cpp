// LFOs, combiners and shapers: pure functions of their inputs and parameters.
//
// The LFOs run on the voice's time (inputB, terminal 1) so that every note restarts them;
// inputA only carries the voice slot. A missing input reads as 0.
#include <cmath>

#include "core/float_math.h"
#include "core/shortcuts.h"
#include "nodes/node_io.h"
#include "nodes/node_processes.h"

namespace {

using node_io::processChunk;
using node_io::processChunkByTime;
using node_io::processSample;

float toUnipolar(float v) { return r(static_cast<double>(v) * 0.5 + 0.5); }

// Position of the triangle and square LFOs within their two-unit period, at time b.
float lfoPosition(const Node& node, float b) {
    const float t = r(static_cast<double>(b) * node.params[1] * kInvRate + node.params[2]);
    return r(fmod2(static_cast<double>(t)));
}

// Angle of the sine and sinc LFOs in radians, at time b.
float lfoAngle(const Node& node, float b) {
    return r(static_cast<double>(b) * node.params[1] * kTwoPiOverRate + static_cast<double>(node.params[2]) * kPi);
}

// One sample of each type, from inputA's value a and inputB's b (0 without one).
float lfoTriangle(Node& node, int32_t, float, float b) {
    float m = lfoPosition(node, b);
    if (m > 1.0f) m = r(1.0 - (static_cast<double>(m) - 1.0));
    if (node.unipolar != 0) m = toUnipolar(m);
    return r(static_cast<double>(m) * node.params[0]);
}

float lfoSquare(Node& node, int32_t, float, float b) {
    const float m = lfoPosition(node, b);
    const float amplitude = node.params[0];
    if (m > 1.0f) return node.unipolar != 0 ? 0.0f : -amplitude;
    return amplitude;  // m exactly 1 is still the high half
}

float lfoSine(Node& node, int32_t, float, float b) {
    float s = r(std::sin(static_cast<double>(lfoAngle(node, b))));
    if (node.unipolar != 0) s = toUnipolar(s);
    return r(static_cast<double>(s) * node.params[0]);
}

float lfoSinc(Node& node, int32_t, float, float b) {
    const float u = lfoAngle(node, b);
    const float x = r(static_cast<double>(kPi) * u);
    float v = 0.0f;
    if (x != 0.0f) v = r(static_cast<double>(r(std::sin(static_cast<double>(x)))) * node.params[0] / x);
    // Amplitude is applied before the unipolar mapping, unlike the other LFOs.
    if (node.unipolar != 0) v = toUnipolar(v);
    return v;
}

float add(Node&, int32_t, float a, float b) { return r(static_cast<double>(b) + a); }

float multiply(Node&, int32_t, float a, float b) { return r(static_cast<double>(b) * a); }

// A failed comparison (either side NaN) takes B.
float max(Node&, int32_t, float a, float b) { return b < a ? a : b; }

// The curve factor of a drive: 100 * drive^10 + 1.
float curveFactor(Node& node) {
    const float drive = node.params[0];
    if (engineShortcuts() && node.curveValid && node.curveDrive == floatBits(drive)) return node.curve;
    const float k = r(static_cast<double>(r(std::pow(static_cast<double>(drive), 10.0))) * 100.0 + 1.0);
    node.curveValid = true;
    node.curveDrive = floatBits(drive);
    node.curve = k;
    return k;
}

float waveshaper(Node& node, int32_t, float input, float) {
    const double x = input;
    const float k = curveFactor(node);
    const float a = r(std::fabs(x));
    return r(x * (static_cast<double>(a) + k) / (x * x + (static_cast<double>(k) - 1.0) * a + 1.0));
}

float saturator(Node& node, int32_t, float input, float) {
    const double x = input;
    const float blend = node.params[0];
    const float c = r(1.0 - static_cast<double>(r(std::fabs(x))));
    return r((1.0 - blend) * c * x * 4.0 + static_cast<double>(blend) * x);
}

}  // namespace

float processLfoTriangle(Node& node) { return processSample<lfoTriangle>(node); }
void chunkLfoTriangle(Node& node, int32_t slot, int32_t frames) { processChunkByTime<lfoTriangle, node_io::KeyInput::B>(node, slot, frames); }
float processLfoSquare(Node& node) { return processSample<lfoSquare>(node); }
void chunkLfoSquare(Node& node, int32_t slot, int32_t frames) { processChunkByTime<lfoSquare, node_io::KeyInput::B>(node, slot, frames); }
float processLfoSine(Node& node) { return processSample<lfoSine>(node); }
void chunkLfoSine(Node& node, int32_t slot, int32_t frames) { processChunkByTime<lfoSine, node_io::KeyInput::B>(node, slot, frames); }
float processLfoSinc(Node& node) { return processSample<lfoSinc>(node); }
void chunkLfoSinc(Node& node, int32_t slot, int32_t frames) { processChunkByTime<lfoSinc, node_io::KeyInput::B>(node, slot, frames); }
float processAdd(Node& node) { return processSample<add>(node); }
void chunkAdd(Node& node, int32_t slot, int32_t frames) { processChunk<add>(node, slot, frames); }
float processMultiply(Node& node) { return processSample<multiply>(node); }
void chunkMultiply(Node& node, int32_t slot, int32_t frames) { processChunk<multiply>(node, slot, frames); }
float processMax(Node& node) { return processSample<max>(node); }
void chunkMax(Node& node, int32_t slot, int32_t frames) { processChunk<max>(node, slot, frames); }
float processWaveshaper(Node& node) { return processSample<waveshaper>(node); }
void chunkWaveshaper(Node& node, int32_t slot, int32_t frames) { processChunk<waveshaper>(node, slot, frames); }
float processSaturator(Node& node) { return processSample<saturator>(node); }
void chunkSaturator(Node& node, int32_t slot, int32_t frames) { processChunk<saturator>(node, slot, frames); }
