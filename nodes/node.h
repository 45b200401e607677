// Instrument graph nodes: the record with its per-voice-slot state, creation with the group
// defaults, and release of a tree. What each type is and does lives in the type table
// (nodes/node_types.h).
#pragma once

#include <cstdint>
#include <memory>

#include "core/constants.h"
#include "core/envelope.h"

enum class NodeType : uint8_t {
    Terminal = 0,
    Noise = 1,
    Saw = 2,
    Triangle = 3,
    Square = 4,
    Sine = 5,
    Additive = 7,
    SqrtSine = 8,
    Constant = 10,
    LfoTriangle = 13,
    LfoSquare = 14,
    LfoSine = 15,
    LfoSinc = 16,
    Add = 19,
    Multiply = 21,
    Max = 23,
    Waveshaper = 24,
    Saturator = 25,
    Lowpass = 28,
    Highpass = 29,
    Notch = 30,
    Filter31 = 31,
    Bandpass = 32,
    LowShelf = 33,
    HighShelf = 34,
    Adsr = 38,
    SampleHold = 39,
    Pluck = 40,
};

constexpr int kNodeTypeCount = 41;  // type bytes 0..40
constexpr int kTerminalCount = 4;   // note phase, voice time, filter envelope, unused
constexpr int kPluckLineLength = 3072;                  // delay samples per slot
constexpr int kPluckBufferSize = kPluckLineLength + 1;  // element 0 holds the last output

enum class NodeGroup : uint8_t { Terminal, Generator, Lfo, Combiner, Processor };

// One second-order filter stage (Direct Form I with an input gain).
struct BiquadStage {
    float inputGain;
    float y;
    float b0, b1, b2;
    float a0;  // written by the coefficient operations, never read by the step
    float a1, a2;
    float x0, x1, x2;
    float y0, y1, y2;
};

// Per-slot state of the processor group: an envelope for Adsr, counter and held value
// for SampleHold.
struct SlotState {
    Envelope envelope{0, 0, 0, 0, 0, 0, 0};
    float counter = 0.0f;
    float held = 0.0f;
};

// A filter's coefficients for one modulation value. The modulation of a voice (its filter
// envelope, or an LFO on its time) runs through the same values note after note, so a small
// table keyed by its bits, shared by the node's slots, spares most recomputations.
struct CoefficientMemo {
    bool valid;
    uint32_t modulation;
    float b0, b1, b2, a0, a1, a2;
};
constexpr int kCoefficientMemoSize = 8192;  // a power of two
// A filter swept by a subtree of its own (an LFO on the voice's time, say) sees the same
// modulation at the same time of every note: its coefficients are kept by the voice's time too,
// for the first three seconds of a note.
constexpr int kTimedMemoFrames = 131072;
constexpr size_t kTimedMemoBytes = sizeof(CoefficientMemo) * kTimedMemoFrames;

// A node that is a function of one input (an LFO of the voice's time, a tone of the note phase)
// meets the same input at the same time of notes of the same pitch: its values in the first
// three seconds of a note are kept by voice time, each with the exact input bits it came from.
struct TimedValue {
    uint32_t input;  // bits of the input; a NaN pattern while empty
    float value;
};
constexpr TimedValue kEmptyTimedValue{0xFFFFFFFFu, 0.0f};
constexpr int kValueMemoFrames = 131072;
constexpr size_t kValueMemoBytes = sizeof(TimedValue) * kValueMemoFrames;

constexpr int kMemoParams = 5;

constexpr bool isFilterType(NodeType type) { return type >= NodeType::Lowpass && type <= NodeType::HighShelf; }

struct Node;
using NodeProcess = float (*)(Node& node);
// `frames` samples at once for the voice in `slot`: reads chunkA/chunkB, writes chunk.
using NodeChunkProcess = void (*)(Node& node, int32_t slot, int32_t frames);

struct Node {
    NodeType type = NodeType::Terminal;
    int32_t inputCount = 0;   // how many of inputA, inputB the evaluation order follows
    Node* inputA = nullptr;   // owned unless it is a terminal
    Node* inputB = nullptr;   // owned unless it is a terminal
    Node* next = nullptr;     // evaluation order, borrowed
    int32_t voiceSlot = 0;
    float output = 0.0f;
    NodeProcess process = nullptr;  // none for types without behaviour

    float params[16] = {};

    // Oscillator layout (generators and LFOs).
    int32_t unipolar = 0;
    float pinkState[kVoiceSlots][16] = {};  // Noise: b0..b6 per slot, never reset

    // Processor layout.
    float mix = 0.0f;
    BiquadStage filterTemplate{};
    BiquadStage filterStages[kVoiceSlots][2]{};
    SlotState slotState[kVoiceSlots];
    std::unique_ptr<float[]> delayLines;  // Pluck: kVoiceSlots x kPluckBufferSize, zeroed

    // Shortcut caches (core/shortcuts.h): the exact input bits that the values in use were
    // computed from. A filter slot's coefficients, valid until the slot is reset.
    struct CoefficientKey {
        bool valid;
        uint32_t cutoff, modulation, resonance, shelfGain;
    };
    CoefficientKey coefficientKeys[kVoiceSlots] = {};
    // Filters: the coefficients of recent modulation values, for the parameter bits held with
    // them (core/shortcuts.h).
    std::unique_ptr<CoefficientMemo[]> coefficientMemo;
    std::unique_ptr<CoefficientMemo[]> timedMemo;  // by voice time; only some swept filters have one
    std::unique_ptr<TimedValue[]> valueMemo;        // values by voice time (node_io.h)
    const float* voiceTime = nullptr;               // the chunk of the voice's times (terminal 1)
    bool memoParamsValid = false;
    uint32_t memoParams[kMemoParams] = {};  // the parameter bits the memos were filled for
    // The waveshaper's curve factor and the drive it comes from.
    bool curveValid = false;
    uint32_t curveDrive = 0;
    float curve = 0.0f;

    // Chunk evaluation, where a voice runs its tree node by node over up to kChunkFrames
    // samples: the process, the inputs' chunks (set when the instrument's order is planned)
    // and the node's own outputs.
    NodeChunkProcess processChunk = nullptr;
    const float* chunkA = nullptr;
    const float* chunkB = nullptr;
    float chunk[kChunkFrames] = {};

    float* delayLine(int slot) { return delayLines.get() + slot * kPluckBufferSize; }
};

// Whether `params` differ from the parameter bits the node's memos were filled for (or none were
// yet); they are recorded as those bits, for the memos the caller is about to empty.
bool memoParamsChange(Node& node, const uint32_t (&params)[kMemoParams]);

// Adsr keeps the per-sample rates that construction derives from its lengths in its last
// three parameter slots.
inline float& adsrAttackRate(Node& node) { return node.params[13]; }
inline float& adsrDecayRate(Node& node) { return node.params[14]; }
inline float& adsrReleaseRate(Node& node) { return node.params[15]; }

// The chunk read in place of a missing inputB: zeros.
extern const float kSilentChunk[kChunkFrames];

// A node of `type` with its group's layout and defaults, no inputs; a type without
// behaviour gets a silent process. nullptr when memory runs out.
Node* createNode(NodeType type);

// The memory a node of `type` takes, its Pluck buffers included.
constexpr size_t nodeMemoryBytes(NodeType type) {
    return sizeof(Node) + (type == NodeType::Pluck ? sizeof(float) * kVoiceSlots * kPluckBufferSize : 0) +
           (isFilterType(type) ? sizeof(CoefficientMemo) * kCoefficientMemoSize : 0);
}

// Releases the tree below `node`: inputA's subtree, inputB's, then the node. Terminals
// (type 0) and missing nodes end the descent, so no terminal is ever freed here.
void freeNodeTree(Node* node);

// Owns a tree while it is being built, until it is handed to its instrument.
struct NodeTreeDeleter {
    void operator()(Node* node) const { freeNodeTree(node); }
};
using NodeTreePtr = std::unique_ptr<Node, NodeTreeDeleter>;
