#include "effects/bus.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_units.h"
#include "nodes/float_math.h"

namespace {

struct EffectTypeInfo {
    const char* name;
    EffectProcess process;
};

EffectTypeInfo effectTypeInfo(int type) {
    switch (type) {
        case EffectType::Distortion: return {"Distortion", processDistortion};
        case EffectType::Delay: return {"Delay", processDelay};
        case EffectType::Compressor: return {"Compressor", processCompressor};
        default: return {"none", nullptr};
    }
}

}  // namespace

EffectProcess effectProcess(int type) { return effectTypeInfo(type).process; }

const char* effectTypeName(int type) { return effectTypeInfo(type).name; }

std::unique_ptr<EffectUnit> createEffectUnit(uint8_t type) {
    auto unit = std::make_unique<EffectUnit>();
    unit->type = type;
    unit->process = effectProcess(type);
    unit->regions = std::make_unique<StereoFrame[]>(3 * kRegionFrames);  // value-initialised: silent
    unit->input = unit->regions.get();
    unit->output = unit->regions.get() + kRegionFrames;
    unit->delayLine = unit->regions.get() + 2 * kRegionFrames;
    return unit;
}

void appendEffectUnit(Song& song, int bus, std::unique_ptr<EffectUnit> unit) {
    if (!song.buses[bus]) {
        song.buses[bus] = std::move(unit);
        return;
    }
    EffectUnit* last = song.buses[bus].get();
    while (last->next) last = last->next.get();
    unit->input = last->output;
    last->next = std::move(unit);
}

namespace {

// Runs every unit of the chain that has a positive gain; returns the last unit.
EffectUnit* runChain(EffectUnit* first, int32_t frameCount) {
    EffectUnit* last = nullptr;
    for (EffectUnit* unit = first; unit != nullptr; unit = unit->next.get()) {
        // A type without a process leaves its output as it was (silent).
        if (unit->gain > 0.0f && unit->process != nullptr) unit->process(*unit, frameCount);
        last = unit;
    }
    return last;
}

}  // namespace

void prepareBuses(Song& song, int32_t frameCount) {
    if (frameCount <= 0) return;
    for (auto& bus : song.buses) {
        if (!bus) continue;
        std::fill_n(bus->input, frameCount, StereoFrame{0.0f, 0.0f});
        std::fill_n(bus->output, frameCount, StereoFrame{0.0f, 0.0f});
    }
}

void runSendBuses(Song& song, int32_t frameCount) {
    EffectUnit* master = song.buses[kMasterBus].get();
    const int busCount = std::min<int32_t>(song.sendBusCount, kMaxSendBuses);
    for (int bus = 0; bus < busCount; ++bus) {
        EffectUnit* last = runChain(song.buses[bus].get(), frameCount);
        // The last unit is mixed whether or not it ran.
        if (last != nullptr && master != nullptr) mixBusIntoMaster(*last, frameCount, master->input);
    }
}

const StereoFrame* runMasterBus(Song& song, int32_t frameCount) {
    EffectUnit* last = runChain(song.buses[kMasterBus].get(), frameCount);
    return last != nullptr ? last->output : nullptr;
}

void mixBusIntoMaster(const EffectUnit& unit, int32_t frameCount, StereoFrame* masterInput) {
    if (unit.gain <= 0.0f) return;
    const double pan = static_cast<double>(unit.pan);
    const double gain = static_cast<double>(unit.gain);
    // The square roots are rounded to float before the gain is applied.
    const double left = r(static_cast<double>(r(std::sqrt(1.0 - pan))) * gain);
    const double right = r(static_cast<double>(r(std::sqrt(pan))) * gain);
    for (int32_t i = 0; i < frameCount; ++i) {
        masterInput[i].left = r(static_cast<double>(masterInput[i].left) + left * static_cast<double>(unit.output[i].left));
        masterInput[i].right = r(static_cast<double>(masterInput[i].right) + right * static_cast<double>(unit.output[i].right));
    }
}
