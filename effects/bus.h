// Effect buses: chain linking, the per-block bus stages and the mix of a send bus into the
// master input. A bus is the chain hanging from its first unit; bus 8 is the master.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/effect_unit.h"

using BusChain = std::unique_ptr<EffectUnit>;

// Appends `unit` to `chain`: a later unit reads its predecessor's output.
void appendEffectUnit(BusChain& chain, std::unique_ptr<EffectUnit> unit);

// Silences the input and output regions of every bus's first unit.
void prepareBuses(BusChain (&buses)[kBusCount], int32_t frameCount);

// Runs send buses 0..sendBusCount-1 and mixes each into the master input.
void runSendBuses(BusChain (&buses)[kBusCount], int32_t sendBusCount, int32_t frameCount);

// Runs the master bus; returns the output region of its last unit.
const StereoFrame* runMasterBus(BusChain& master, int32_t frameCount);

void mixBusIntoMaster(const EffectUnit& unit, int32_t frameCount, StereoFrame* masterInput);

// Silences every region of every unit and rewinds the delay lines.
void silenceBuses(BusChain (&buses)[kBusCount]);
