// The block functions of the effect types that have one.
#pragma once

#include <cstdint>

#include "effects/effect_unit.h"

void processDistortion(EffectUnit& unit, int32_t frameCount);
void processDelay(EffectUnit& unit, int32_t frameCount);
void processCompressor(EffectUnit& unit, int32_t frameCount);
