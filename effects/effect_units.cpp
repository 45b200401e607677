// TODO(effects): the effects.
#include "effects/effect_units.h"

void processDistortion(EffectUnit&, int32_t) {}
void processDelay(EffectUnit&, int32_t) {}
void processCompressor(EffectUnit&, int32_t) {}
