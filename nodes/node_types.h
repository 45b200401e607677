// The node type table: one row per type byte with everything that is true of that type. Node
// creation and construction, voice start and release, the loader and the tools read it;
// adding or changing a type is one row. A terse build (core/terse.h) has no names and no
// parameter lists in it.
#pragma once

#include <cstdint>
#include <span>

#include "core/param_problem.h"
#include "nodes/node.h"

// A stream parameter by name: where the block stores it and which params[] slot it lands in.
struct NodeParamInfo {
    uint8_t position;  // index in the stream's parameter block
    uint8_t slot;      // index in Node::params
    const char* name;  // lower camel case, as the tools print and read it
    const char* unit;  // "" for plain numbers
    bool derived;      // overwritten at construction: the stream's value is never read
};

// The subtrees a stream record must announce (flags bits 0 and 1).
enum class RequiredInputs : uint8_t { None, InputA, Both };

// What construction wires into an input that no subtree replaces.
enum class DefaultInput : int8_t { None = -1, NotePhase = 0, VoiceTime = 1, FilterEnvelope = 2 };

using NodeDerive = void (*)(Node& node);
using SlotReset = void (*)(Node& node, int32_t slot);
using NodeCheck = bool (*)(const Node& node, ParamProblem& problem);
using FilterCoefficients = void (*)(BiquadStage& stage, float fc, const float* params);

// The one-byte fields are kept together, so that a row takes no padding between them.
struct NodeTypeInfo {
    const char* name;  // "none" for types without behaviour
    std::span<const NodeParamInfo> params;
    NodeGroup group;
    RequiredInputs requiredInputs;
    DefaultInput defaultA;
    DefaultInput defaultB;
    bool inputCountFromFlags;  // an announced inputB subtree is evaluated too
    // Filters: whether the input gain and mix come from params[2] and params[4] (otherwise
    // unity gain, fully wet).
    bool filterGainAndMix;
    NodeProcess process;              // nullptr: no behaviour
    NodeChunkProcess chunk;           // the same over a chunk of one voice; nullptr for terminals
    NodeDerive derive;                // values derived once at construction; nullptr: none
    SlotReset startSlot;              // at note start and retrigger; nullptr: nothing per slot
    SlotReset releaseSlot;            // at note release; nullptr: nothing
    NodeCheck check;                  // after construction; nullptr: every value is safe to render
    FilterCoefficients coefficients;  // filters: the coefficient operation
};

// The row of a type byte; bytes beyond the table get a row without behaviour named "invalid".
const NodeTypeInfo& nodeTypeInfo(NodeType type);

inline NodeGroup nodeGroup(NodeType type) { return nodeTypeInfo(type).group; }
inline const char* nodeTypeName(NodeType type) { return nodeTypeInfo(type).name; }
inline bool nodeHasBehaviour(NodeType type) { return nodeTypeInfo(type).process != nullptr; }

// Number of float32 values in the stream's parameter block of the type's group: 6, 3, 0 or 16.
int nodeParamCount(NodeType type);
