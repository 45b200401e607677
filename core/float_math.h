// Rounding and constants shared by the node and effect arithmetic.
//
// Audio values are stored as float; the arithmetic between two stores is done in double.
// r() is the one place where a double result becomes a stored float.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/constants.h"

inline float r(double v) { return static_cast<float>(v); }

// Each constant is the float nearest the value, then used in double arithmetic.
constexpr float kInvRate = static_cast<float>(1.0 / kSampleRate);
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
// float(kTwoPi / 44100) with kTwoPi already rounded: 0.00014247587, not the float nearest
// the exact 2 pi / 44100 (0.00014247585).
constexpr float kTwoPiOverRate = static_cast<float>(static_cast<double>(kTwoPi) / kSampleRate);

inline uint32_t floatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Truncation toward zero for every double. Values the integer type cannot hold (NaN,
// infinities, anything out of range) give the type's minimum, the "integer indefinite" that
// x86 conversion instructions produce for them; every in-range value converts as a cast does.
inline int64_t truncToInt64(double v) {
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0) return static_cast<int64_t>(v);
    return INT64_MIN;
}

inline int32_t truncToInt32(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    return INT32_MIN;
}
