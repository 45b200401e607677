/*
 * Builds the constant table that maps each node type byte to its row, using one builder per group:
 * generator, lfo, combiner and processor. Each builder fills the fields that are fixed for its
 * group, such as required inputs, default inputs, derive and slot hooks. filter starts from a
 * processor row and then sets its coefficient operation, the gain-and-mix flag and evaluation of
 * an announced inputB. nodeTypeInfo looks a row up by byte and falls back to one shared
 * behaviourless row. nodeParamCount gives the size of the stream's parameter block, decided by the
 * row's group alone.
 */
#include "nodes/node_types.h"

#include "core/terse.h"
#include "nodes/build_node.h"
#include "nodes/filters.h"
#include "nodes/node_processes.h"

namespace {

using enum DefaultInput;

// Generator blocks store the tuning first: octave, semitone, fine, amplitude, frequency, phase.
constexpr NodeParamInfo kTunedParams[] = {
    {0, 3, "octave", "", false},   {1, 4, "semitone", "", false}, {2, 5, "fine", "cents", false},
    {3, 0, "amplitude", "", false},       {4, 1, "frequency", "Hz", true},        {5, 2, "phase", "half-cycles", false},
};
// Noise: a phase above 0.5 selects pink noise, starting at (phase - 0.5) * 2 of the table.
constexpr NodeParamInfo kNoiseParams[] = {
    {0, 3, "octave", "", false}, {1, 4, "semitone", "", false}, {2, 5, "fine", "cents", false},
    {3, 0, "amplitude", "", false},     {4, 1, "frequency", "Hz", true},        {5, 2, "phase", "", false},
};
// As in the lists above, block position and params[] slot differ: position 3, the amplitude, lands
// in params[0], and the tuning at positions 0 to 2 lands in params[3..5]. Additive lists no phase
// entry.
constexpr NodeParamInfo kAdditiveParams[] = {
    {0, 3, "octave", "", false}, {1, 4, "semitone", "", false}, {2, 5, "fine", "cents", false},
    {3, 0, "amplitude", "", false},     {4, 1, "frequency", "Hz", true},
};
// sin(sqrt((phase + 1) * x)): the phase scales the input instead of shifting it.
constexpr NodeParamInfo kSqrtSineParams[] = {{3, 0, "amplitude", "", false}, {5, 2, "phase", "", false}};
// The tuning is stored and a frequency derived as for the oscillators, but only the amplitude
// is heard: it is the constant.
constexpr NodeParamInfo kConstantParams[] = {{3, 0, "amplitude", "", false}, {4, 1, "frequency", "Hz", true}};
// A stored phase above 1 marks a unipolar LFO (see deriveLfo).
constexpr NodeParamInfo kLfoParams[] = {
    {0, 0, "amplitude", "", false}, {1, 1, "rate", "Hz", false}, {2, 2, "phase", "half-cycles", false}};
// The single drive value is stored in params[0].
constexpr NodeParamInfo kWaveshaperParams[] = {{0, 0, "drive", "", false}};
// The single blend value is stored in params[0].
constexpr NodeParamInfo kSaturatorParams[] = {{0, 0, "blend", "", false}};
// Position 3 is not listed. Slots 2 and 4 are the input gain and mix that filter rows built with
// gainAndMix true read.
constexpr NodeParamInfo kCutFilterParams[] = {
    {0, 0, "cutoff", "", false}, {1, 1, "resonance", "", false}, {2, 2, "inputGain", "", false},
    {4, 4, "mix", "", false}};
// Only cutoff and resonance are listed: rows using this list pass gainAndMix false, so they run at
// unity gain and fully wet.
constexpr NodeParamInfo kUnityFilterParams[] = {{0, 0, "cutoff", "", false}, {1, 1, "resonance", "", false}};
// params[2] is the gain that shelfCoefficients passes to the shelf operation. The shelf rows pass
// gainAndMix false, so this slot is never read as input gain.
constexpr NodeParamInfo kShelfParams[] = {
    {0, 0, "cutoff", "", false}, {1, 1, "resonance", "", false}, {2, 2, "shelfGain", "", false}};
// Position equals slot for each entry. Slots 13 to 15 are flagged derived, so construction
// overwrites them and the stream's values there are never read.
constexpr NodeParamInfo kAdsrParams[] = {
    {0, 0, "attack", "samples", false},  {1, 1, "decay", "samples", false},  {2, 2, "release", "samples", false},
    {3, 3, "peak", "", false},           {4, 4, "sustain", "", false},       {13, 13, "attackRate", "", true},
    {14, 14, "decayRate", "", true},     {15, 15, "releaseRate", "", true},
};
// From the SampleHold process: params[1] is the period the per-slot counter is compared against,
// and params[0] scales the held value.
constexpr NodeParamInfo kSampleHoldParams[] = {{0, 0, "level", "", false}, {1, 1, "period", "samples", false}};
// The share of the direct input in the output; the rest is the string.
constexpr NodeParamInfo kPluckParams[] = {{0, 0, "share", "", false}};

// Generators need no announced subtree, take the note phase on inputA by default, and count their
// inputs from the flags. Only Noise passes a check (checkNoise); SqrtSine passes nullptr as derive
// instead of precomputeFrequency.
constexpr NodeTypeInfo generator(const char* name, NodeProcess process, NodeChunkProcess chunk,
                                 std::span<const NodeParamInfo> params,
                                 NodeDerive derive = precomputeFrequency, NodeCheck check = nullptr) {
    return {.name = named(name), .params = listed(params), .group = NodeGroup::Generator,
            .requiredInputs = RequiredInputs::None, .defaultA = NotePhase, .defaultB = None,
            .inputCountFromFlags = true, .filterGainAndMix = false, .process = process, .chunk = chunk, .derive = derive,
            .startSlot = nullptr, .releaseSlot = nullptr, .check = check, .coefficients = nullptr};
}

// LFOs default inputB to the voice time and derive through decodeLfoPhase. Every LFO row uses the
// shared kLfoParams, except the unused one, which passes an empty list.
constexpr NodeTypeInfo lfo(const char* name, NodeProcess process, NodeChunkProcess chunk,
                           std::span<const NodeParamInfo> params = kLfoParams) {
    return {.name = named(name), .params = listed(params), .group = NodeGroup::Lfo,
            .requiredInputs = RequiredInputs::None, .defaultA = NotePhase, .defaultB = VoiceTime,
            .inputCountFromFlags = false, .filterGainAndMix = false, .process = process, .chunk = chunk, .derive = decodeLfoPhase,
            .startSlot = nullptr, .releaseSlot = nullptr, .check = nullptr, .coefficients = nullptr};
}

// Combiners require both subtrees, have no default input and store no parameters.
constexpr NodeTypeInfo combiner(const char* name, NodeProcess process, NodeChunkProcess chunk) {
    return {.name = named(name), .params = {}, .group = NodeGroup::Combiner,
            .requiredInputs = RequiredInputs::Both, .defaultA = None, .defaultB = None,
            .inputCountFromFlags = false, .filterGainAndMix = false, .process = process, .chunk = chunk, .derive = nullptr,
            .startSlot = nullptr, .releaseSlot = nullptr, .check = nullptr, .coefficients = nullptr};
}

// Every processor but Adsr starts a voice's slot with its filter stages copied from the
// template, whether or not its process reads them (pinned by
// VoiceNodes.StartResetsEachKindOfSlotStateAndReleaseTouchesOnlyAdsr).
constexpr NodeTypeInfo processor(const char* name, NodeProcess process, NodeChunkProcess chunk,
                                 std::span<const NodeParamInfo> params,
                                 DefaultInput defaultB = None, SlotReset startSlot = resetFilterSlot,
                                 SlotReset releaseSlot = nullptr) {
    return {.name = named(name), .params = listed(params), .group = NodeGroup::Processor,
            .requiredInputs = RequiredInputs::InputA, .defaultA = None, .defaultB = defaultB,
            .inputCountFromFlags = false, .filterGainAndMix = false, .process = process, .chunk = chunk,
            .derive = initProcessorNode, .startSlot = startSlot, .releaseSlot = releaseSlot, .check = nullptr,
            .coefficients = nullptr};
}

// The cutoff follows inputB, the filter envelope unless a subtree replaces it; an announced
// inputB subtree is evaluated.
constexpr NodeTypeInfo filter(const char* name, std::span<const NodeParamInfo> params,
                              FilterCoefficients coefficients, bool gainAndMix) {
    // FilterEnvelope becomes the default inputB, while startSlot stays resetFilterSlot from the
    // processor defaults.
    NodeTypeInfo row = processor(name, processFilter, chunkFilter, params, FilterEnvelope);
    row.inputCountFromFlags = true;
    row.coefficients = coefficients;
    row.filterGainAndMix = gainAndMix;
    return row;
}

// The coefficient operations with the node's parameters: q from params[1], shelf gain from
// params[2].
template <void (*operation)(BiquadStage&, float, float)>
void cutCoefficients(BiquadStage& stage, float fc, const float* params) {
    operation(stage, fc, params[1]);
}
template <void (*operation)(BiquadStage&, float, float, float)>
void shelfCoefficients(BiquadStage& stage, float fc, const float* params) {
    operation(stage, fc, params[1], params[2]);
}

// The array index is the type byte, for example 0 Terminal, 19 Add, 28 Lowpass, 40 Pluck. The
// "none" rows hold their bytes so that later types keep theirs. They also carry their neighbours'
// group, so nodeParamCount still gives their block size, while nodeHasBehaviour is false for them.
// Terminal is the only row with a process but no chunk.
constexpr NodeTypeInfo kNodeTypes[kNodeTypeCount] = {
    {.name = named("Terminal"), .params = {}, .group = NodeGroup::Terminal, .requiredInputs = RequiredInputs::None,
     .defaultA = None, .defaultB = None, .inputCountFromFlags = false, .filterGainAndMix = false,
     .process = processTerminal, .chunk = nullptr, .derive = nullptr, .startSlot = nullptr, .releaseSlot = nullptr, .check = nullptr,
     .coefficients = nullptr},
    generator("Noise", processNoise, chunkNoise, kNoiseParams, precomputeFrequency, checkNoise),
    generator("Saw", processSaw, chunkSaw, kTunedParams),
    generator("Triangle", processTriangle, chunkTriangle, kTunedParams),
    generator("Square", processSquare, chunkSquare, kTunedParams),
    generator("Sine", processSine, chunkSine, kTunedParams),
    generator("none", nullptr, nullptr, {}),
    generator("Additive", processAdditive, chunkAdditive, kAdditiveParams),
    generator("SqrtSine", processSqrtSine, chunkSqrtSine, kSqrtSineParams, nullptr),  // keeps its stored params[1]
    generator("none", nullptr, nullptr, {}),
    generator("Constant", processConstant, chunkConstant, kConstantParams),
    generator("none", nullptr, nullptr, {}),
    lfo("none", nullptr, nullptr, {}),
    lfo("LfoTriangle", processLfoTriangle, chunkLfoTriangle),
    lfo("LfoSquare", processLfoSquare, chunkLfoSquare),
    lfo("LfoSine", processLfoSine, chunkLfoSine),
    lfo("LfoSinc", processLfoSinc, chunkLfoSinc),
    lfo("none", nullptr, nullptr, {}),
    lfo("none", nullptr, nullptr, {}),
    combiner("Add", processAdd, chunkAdd),
    combiner("none", nullptr, nullptr),
    combiner("Multiply", processMultiply, chunkMultiply),
    combiner("none", nullptr, nullptr),
    combiner("Max", processMax, chunkMax),
    processor("Waveshaper", processWaveshaper, chunkWaveshaper, kWaveshaperParams),
    processor("Saturator", processSaturator, chunkSaturator, kSaturatorParams),
    processor("none", nullptr, nullptr, {}),
    processor("none", nullptr, nullptr, {}, VoiceTime),
    filter("Lowpass", kCutFilterParams, cutCoefficients<lowpassCoefficients>, true),
    filter("Highpass", kCutFilterParams, cutCoefficients<highpassCoefficients>, true),
    filter("Notch", kUnityFilterParams, cutCoefficients<notchCoefficients>, false),
    filter("Filter31", kUnityFilterParams, cutCoefficients<filter31Coefficients>, false),
    filter("Bandpass", kCutFilterParams, cutCoefficients<bandpassCoefficients>, true),
    filter("LowShelf", kShelfParams, shelfCoefficients<lowShelfCoefficients>, false),
    filter("HighShelf", kShelfParams, shelfCoefficients<highShelfCoefficients>, false),
    processor("none", nullptr, nullptr, {}),
    processor("none", nullptr, nullptr, {}),
    processor("none", nullptr, nullptr, {}),
    processor("Adsr", processAdsr, chunkAdsr, kAdsrParams, VoiceTime, startAdsrSlot, releaseAdsrSlot),
    processor("SampleHold", processSampleHold, chunkSampleHold, kSampleHoldParams, None, startSampleHoldSlot),
    processor("Pluck", processPluck, chunkPluck, kPluckParams, VoiceTime, startPluckSlot),
};

// This row is built as a processor and then has derive cleared. Its startSlot is still
// resetFilterSlot, and its group makes nodeParamCount answer 16 for it.
constexpr NodeTypeInfo kInvalid = [] {
    NodeTypeInfo row = processor("invalid", nullptr, nullptr, {});
    row.derive = nullptr;
    return row;
}();

}  // namespace

// The byte is compared against the table size before indexing, so any byte at or past
// kNodeTypeCount is answered with kInvalid instead of being read out of bounds.
const NodeTypeInfo& nodeTypeInfo(NodeType type) {
    const auto index = static_cast<uint8_t>(type);
    return index < kNodeTypeCount ? kNodeTypes[index] : kInvalid;
}

// The answer comes from the group alone. Every filter, Adsr, SampleHold and Pluck byte, and any
// byte beyond the table, gives 16; Terminal and combiner bytes give 0.
int nodeParamCount(NodeType type) {
    switch (nodeGroup(type)) {
        case NodeGroup::Generator: return 6;
        case NodeGroup::Lfo: return 3;
        case NodeGroup::Processor: return 16;
        default: return 0;
    }
}
