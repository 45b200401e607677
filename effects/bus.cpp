#include "effects/bus.h"

#include "effects/effect_units.h"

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

// TODO(effects): the bus stages.
void prepareBuses(Song&, int32_t) {}
void runSendBuses(Song&, int32_t) {}
const StereoFrame* runMasterBus(Song& song, int32_t) {
    EffectUnit* last = song.buses[kMasterBus].get();
    while (last != nullptr && last->next) last = last->next.get();
    return last != nullptr ? last->output : nullptr;
}
void mixBusIntoMaster(const EffectUnit&, int32_t, StereoFrame*) {}
