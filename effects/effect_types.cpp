#include "effects/effect_types.h"

#include <cmath>
#include <limits>

#include "core/float_text.h"
#include "core/terse.h"
#include "effects/effect_processes.h"

namespace {

// A delay tap offset is added to a write index below kRegionFrames in 32-bit arithmetic.
constexpr double kMaxTapOffset = std::numeric_limits<int32_t>::max() - kRegionFrames;
constexpr int kDelayTaps = 4;

// The delay reads its line at (writeIndex + trunc(position * length)) mod length, so the length
// must fit the line and every tap offset the 32-bit index arithmetic (pinned by
// Loader.RefusesEveryBrokenLimitAtItsByte, the "Delay ..." rows).
bool checkDelay(const float* params, ParamProblem& problem) {
    const float length = params[0];
    if (!(length >= 1.0f && length < static_cast<float>(kRegionFrames + 1))) {
        return problem.set(0, [&] {
            return "Delay length " + floatText(length) + " truncates outside 1.." + std::to_string(kRegionFrames);
        });
    }
    for (int tap = 0; tap < kDelayTaps; ++tap) {
        const int index = 1 + 2 * tap;
        const float position = params[index];
        auto what = [&] { return "Delay tap " + std::to_string(tap + 1) + " position " + floatText(position); };
        if (!(position >= 0.0f) || !std::isfinite(position)) {
            return problem.set(index, [&] { return what() + " is negative or not finite"; });
        }
        if (std::trunc(static_cast<double>(position) * length) > kMaxTapOffset) {
            return problem.set(index, [&] {
                return what() + " reaches beyond " + std::to_string(static_cast<int64_t>(kMaxTapOffset)) + " frames";
            });
        }
    }
    return true;
}

constexpr EffectParamInfo kDistortionParams[] = {{0, "dry", ""}};
constexpr EffectParamInfo kDelayParams[] = {
    {0, "length", "frames"},     {1, "tap1Position", ""}, {2, "tap1Weight", ""}, {3, "tap2Position", ""},
    {4, "tap2Weight", ""},       {5, "tap3Position", ""}, {6, "tap3Weight", ""}, {7, "tap4Position", ""},
    {8, "tap4Weight", ""},       {9, "feedback", ""},     {10, "smoothing", ""},
};
// mode: above 0.5 the gain-curve detector, otherwise the threshold detector.
constexpr EffectParamInfo kCompressorParams[] = {
    {0, "level", ""}, {2, "attack", ""}, {3, "release", ""}, {4, "mode", ""}};

constexpr EffectTypeInfo kNone{named("none"), nullptr, false, {}, nullptr};

constexpr EffectTypeInfo kEffectTypes[kEffectTypeCount] = {
    kNone,
    {named("Distortion"), processDistortion, false, listed(kDistortionParams), nullptr},
    kNone,
    kNone,
    {named("Delay"), processDelay, false, listed(kDelayParams), checkDelay},
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    // It adds into its output region, which only the first unit of a bus has silenced.
    {named("Compressor"), processCompressor, true, listed(kCompressorParams), nullptr},
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
};

}  // namespace

const EffectTypeInfo& effectTypeInfo(EffectType type) {
    const auto index = static_cast<uint8_t>(type);
    return index < kEffectTypeCount ? kEffectTypes[index] : kNone;
}
