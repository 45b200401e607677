// One unit of an effect bus: its parameters, its sample regions and its place in the chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int kRegionFrames = 176400;  // four seconds
constexpr int kEffectParamCount = 16;
constexpr int kBusCount = 9;  // buses 0..7 are send buses, bus 8 is the master
constexpr int kMasterBus = 8;
constexpr int kMaxSendBuses = 8;
constexpr uint8_t kEffectChainEnd = 255;  // the type byte that ends a bus in the stream

// Types 0..17; only those with a row of their own in the type table have a process.
enum class EffectType : uint8_t {
    Distortion = 1,
    Delay = 4,
    Compressor = 10,
};

struct StereoFrame {
    float left;
    float right;
};

struct EffectUnit;
using EffectProcess = void (*)(EffectUnit& unit, int32_t frameCount);

// Owns its three regions and the rest of the chain.
struct EffectUnit {
    EffectType type{};
    float gain = 1.0f;
    float pan = 0.5f;
    float params[kEffectParamCount] = {};
    int32_t writeIndex = 0;
    std::unique_ptr<StereoFrame[]> regions;  // input, output and delay line, one after the other
    StereoFrame* input = nullptr;
    StereoFrame* output = nullptr;
    StereoFrame* delayLine = nullptr;
    std::unique_ptr<EffectUnit> next;
    EffectProcess process = nullptr;
};

// A unit with gain 1, pan 0.5, its three zeroed regions, input and output in the first two,
// and the process of its type (none for types without one). nullptr when memory runs out.
std::unique_ptr<EffectUnit> createEffectUnit(EffectType type);

// The memory a unit takes with its regions.
constexpr size_t kEffectUnitBytes = sizeof(EffectUnit) + 3 * kRegionFrames * sizeof(StereoFrame);
