// Effect buses: unit creation and chain linking, the per-block bus stages, the send mix.
#pragma once

#include <memory>

#include "song/song.h"

// nullptr for types without a process.
EffectProcess effectProcess(int type);
const char* effectTypeName(int type);

// A unit with gain 1, pan 0.5, its three zeroed regions, input and output in the first two.
std::unique_ptr<EffectUnit> createEffectUnit(uint8_t type);

// Appends `unit` to bus `bus`: a later unit reads its predecessor's output.
void appendEffectUnit(Song& song, int bus, std::unique_ptr<EffectUnit> unit);

// Silences the input and output regions of every bus's first unit.
void prepareBuses(Song& song, int32_t frameCount);

// Runs send buses 0..sendBusCount-1 and mixes each into the master input.
void runSendBuses(Song& song, int32_t frameCount);

// Runs the master bus; returns the output region of its last unit.
const StereoFrame* runMasterBus(Song& song, int32_t frameCount);

void mixBusIntoMaster(const EffectUnit& unit, int32_t frameCount, StereoFrame* masterInput);
