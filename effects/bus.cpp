#include "effects/bus.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/float_math.h"
#include "effects/effect_types.h"

std::unique_ptr<EffectUnit> createEffectUnit(EffectType type) {
    // Nothrow, so that a load can refuse a song when memory runs out, also in a build without
    // exceptions.
    std::unique_ptr<EffectUnit> unit(new (std::nothrow) EffectUnit());
    if (!unit) return nullptr;
    unit->type = type;
    unit->process = effectTypeInfo(type).process;
    unit->regions.reset(new (std::nothrow) StereoFrame[3 * kRegionFrames]());  // value-initialised: silent
    if (!unit->regions) return nullptr;
    unit->input = unit->regions.get();
    unit->output = unit->regions.get() + kRegionFrames;
    unit->delayLine = unit->regions.get() + 2 * kRegionFrames;
    return unit;
}

void appendEffectUnit(BusChain& chain, std::unique_ptr<EffectUnit> unit) {
    if (!chain) {
        chain = std::move(unit);
        return;
    }
    EffectUnit* last = chain.get();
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

void prepareBuses(BusChain (&buses)[kBusCount], int32_t frameCount) {
    if (frameCount <= 0) return;
    for (auto& bus : buses) {
        if (!bus) continue;
        std::fill_n(bus->input, frameCount, StereoFrame{0.0f, 0.0f});
        std::fill_n(bus->output, frameCount, StereoFrame{0.0f, 0.0f});
    }
}

void runSendBuses(BusChain (&buses)[kBusCount], int32_t sendBusCount, int32_t frameCount) {
    EffectUnit* master = buses[kMasterBus].get();
    const int busCount = std::min<int32_t>(sendBusCount, kMaxSendBuses);
    for (int bus = 0; bus < busCount; ++bus) {
        EffectUnit* last = runChain(buses[bus].get(), frameCount);
        // The last unit is mixed whether or not it ran (BusStages.LastUnitIsMixedEvenWhenItDidNotRun).
        if (last != nullptr && master != nullptr) mixBusIntoMaster(*last, frameCount, master->input);
    }
}

const StereoFrame* runMasterBus(BusChain& master, int32_t frameCount) {
    EffectUnit* last = runChain(master.get(), frameCount);
    return last != nullptr ? last->output : nullptr;
}

void mixBusIntoMaster(const EffectUnit& unit, int32_t frameCount, StereoFrame* masterInput) {
    if (unit.gain <= 0.0f) return;
    const double pan = static_cast<double>(unit.pan);
    const double gain = static_cast<double>(unit.gain);
    // The square roots are rounded to float before the gain is applied (pinned by
    // BusStages.MixRoundsTheSquareRootFirstAndAccumulatesOnce).
    const double left = r(static_cast<double>(r(std::sqrt(1.0 - pan))) * gain);
    const double right = r(static_cast<double>(r(std::sqrt(pan))) * gain);
    for (int32_t i = 0; i < frameCount; ++i) {
        masterInput[i].left = r(static_cast<double>(masterInput[i].left) + left * static_cast<double>(unit.output[i].left));
        masterInput[i].right = r(static_cast<double>(masterInput[i].right) + right * static_cast<double>(unit.output[i].right));
    }
}

void silenceBuses(BusChain (&buses)[kBusCount]) {
    for (auto& bus : buses) {
        for (EffectUnit* unit = bus.get(); unit != nullptr; unit = unit->next.get()) {
            std::fill_n(unit->regions.get(), 3 * kRegionFrames, StereoFrame{0.0f, 0.0f});
            unit->writeIndex = 0;
        }
    }
}
