// The effect type table: one row per type byte with everything that is true of that type.
// The loader, unit creation and the tools read it; adding a type is adding a row. A terse
// build (core/terse.h) has no names and no parameter lists in it.
#pragma once

#include <cstdint>
#include <span>

#include "core/param_problem.h"
#include "effects/effect_unit.h"

constexpr int kEffectTypeCount = 18;  // type bytes 0..17

// A parameter that the type's process reads, by its index in the unit's params.
struct EffectParamInfo {
    uint8_t index;
    const char* name;  // lower camel case, as the tools print and read it
    const char* unit;  // "" for plain numbers
};

using EffectParamCheck = bool (*)(const float* params, ParamProblem& problem);

struct EffectTypeInfo {
    const char* name;                      // "none" for types without a process
    EffectProcess process;                 // nullptr: the unit passes its output through unchanged
    bool mustBeFirst;                      // only allowed as the first unit of its bus
    std::span<const EffectParamInfo> params;
    EffectParamCheck check;                // nullptr: every value is safe
};

// The row of a type byte; bytes beyond the table get the row of a type without a process.
const EffectTypeInfo& effectTypeInfo(EffectType type);
inline bool effectHasProcess(EffectType type) { return effectTypeInfo(type).process != nullptr; }
