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

using node_io::inputBValue;
using node_io::store;
using node_io::takeInputA;

float toUnipolar(float v) { return r(static_cast<double>(v) * 0.5 + 0.5); }

// Position of the triangle and square LFOs within their two-unit period.
float lfoPosition(const Node& node) {
    const float t = r(static_cast<double>(inputBValue(node)) * node.params[1] * kInvRate + node.params[2]);
    return r(fmod2(static_cast<double>(t)));
}

// Angle of the sine and sinc LFOs in radians.
float lfoAngle(const Node& node) {
    return r(static_cast<double>(inputBValue(node)) * node.params[1] * kTwoPiOverRate +
             static_cast<double>(node.params[2]) * kPi);
}

}  // namespace

float processLfoTriangle(Node& node) {
    takeInputA(node);
    float m = lfoPosition(node);
    if (m > 1.0f) m = r(1.0 - (static_cast<double>(m) - 1.0));
    if (node.unipolar != 0) m = toUnipolar(m);
    return store(node, r(static_cast<double>(m) * node.params[0]));
}

float processLfoSquare(Node& node) {
    takeInputA(node);
    const float m = lfoPosition(node);
    const float amplitude = node.params[0];
    if (m > 1.0f) return store(node, node.unipolar != 0 ? 0.0f : -amplitude);
    return store(node, amplitude);  // m exactly 1 is still the high half
}

float processLfoSine(Node& node) {
    takeInputA(node);
    float s = r(std::sin(static_cast<double>(lfoAngle(node))));
    if (node.unipolar != 0) s = toUnipolar(s);
    return store(node, r(static_cast<double>(s) * node.params[0]));
}

float processLfoSinc(Node& node) {
    takeInputA(node);
    const float u = lfoAngle(node);
    const float x = r(static_cast<double>(kPi) * u);
    float v = 0.0f;
    if (x != 0.0f) v = r(static_cast<double>(r(std::sin(static_cast<double>(x)))) * node.params[0] / x);
    // Amplitude is applied before the unipolar mapping, unlike the other LFOs.
    if (node.unipolar != 0) v = toUnipolar(v);
    return store(node, v);
}

float processAdd(Node& node) {
    const float a = takeInputA(node);
    return store(node, r(static_cast<double>(inputBValue(node)) + a));
}

float processMultiply(Node& node) {
    const float a = takeInputA(node);
    return store(node, r(static_cast<double>(inputBValue(node)) * a));
}

float processMax(Node& node) {
    const float a = takeInputA(node);
    const float b = inputBValue(node);
    // A failed comparison (either side NaN) takes B.
    return store(node, b < a ? a : b);
}

namespace {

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

}  // namespace

float processWaveshaper(Node& node) {
    const double x = takeInputA(node);
    const float k = curveFactor(node);
    const float a = r(std::fabs(x));
    return store(node, r(x * (static_cast<double>(a) + k) / (x * x + (static_cast<double>(k) - 1.0) * a + 1.0)));
}

float processSaturator(Node& node) {
    const double x = takeInputA(node);
    const float blend = node.params[0];
    const float c = r(1.0 - static_cast<double>(r(std::fabs(x))));
    return store(node, r((1.0 - blend) * c * x * 4.0 + static_cast<double>(blend) * x));
}
