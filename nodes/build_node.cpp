/*
 * Turns one stream record into a node: default inputs wired to the terminals, record values stored
 * (generators in a reordered layout), then the type's derive hook and the input count. The
 * functions below derive a frequency, an LFO's unipolar mark, or filter and envelope state from
 * stored parameters.
 */
#include "nodes/build_node.h"

#include <cmath>

#include "core/float_math.h"
#include "nodes/filters.h"
#include "nodes/node_types.h"

namespace {

// Generator blocks store the tuning first: octave, semitone, fine, amplitude, frequency, phase.
constexpr int kGeneratorParamSlot[] = {3, 4, 5, 0, 1, 2};

// A stored phase of 100.25 decodes to a unipolar LFO with phase 0.25.
constexpr float kUnipolarPhaseOffset = 100.0f;

// None leaves the input unwired; any other value indexes terminals by its number.
Node* terminalFor(DefaultInput input, Node* const (&terminals)[kTerminalCount]) {
    return input == DefaultInput::None ? nullptr : terminals[static_cast<int>(input)];
}

}  // namespace

Node* buildNode(NodeType type, uint8_t flags, const float* block, Node* const (&terminals)[kTerminalCount]) {
    const NodeTypeInfo& info = nodeTypeInfo(type);
    Node* node = createNode(type);
    if (node == nullptr) return nullptr;
    node->inputA = terminalFor(info.defaultA, terminals);
    node->inputB = terminalFor(info.defaultB, terminals);
    const int count = nodeParamCount(type);
    for (int i = 0; i < count; ++i) {
        // Stream value i lands in slot kGeneratorParamSlot[i]: the octave in params[3], the
        // amplitude in params[0].
        node->params[info.group == NodeGroup::Generator ? kGeneratorParamSlot[i] : i] = block[i];
    }
    if (info.derive != nullptr) info.derive(*node);
    // Flags bit 1 (an inputB subtree) gives two inputs, otherwise one.
    if (info.inputCountFromFlags) node->inputCount = (flags & 2) != 0 ? 2 : 1;
    return node;
}

void precomputeFrequency(Node& node) {
    // Octave 1, semitone 0, fine 50: 880 Hz and about 932.3 Hz, interpolated linearly halfway to
    // about 906.2.
    const double semitones = 12.0 * node.params[3] + node.params[4];
    const float f1 = r(static_cast<double>(r(std::pow(2.0, semitones / 12.0))) * 440.0);
    const float f2 = r(static_cast<double>(r(std::pow(2.0, (semitones + 1.0) / 12.0))) * 440.0);
    node.params[1] = r(f1 + (static_cast<double>(f2) - f1) * node.params[5] / 100.0);
}

void decodeLfoPhase(Node& node) {
    if (node.params[2] > 1.0f) {
        node.unipolar = 1;
        node.params[2] = r(static_cast<double>(node.params[2]) - kUnipolarPhaseOffset);
    }
}

void initProcessorNode(Node& node) {
    const NodeTypeInfo& info = nodeTypeInfo(node.type);
    BiquadStage& stage = node.filterTemplate;
    stage = BiquadStage{};
    if (info.coefficients != nullptr) {
        // Types without an input-gain or mix parameter filter at unity gain, fully wet.
        stage.inputGain = info.filterGainAndMix ? node.params[2] : 1.0f;
        node.mix = info.filterGainAndMix ? node.params[4] : 1.0f;
        // The per-sample cutoff mapping without the envelope term and without its clamp.
        info.coefficients(stage, loadTimeCutoff(node.params[0]), node.params);
    }
    if (node.type == NodeType::Adsr) {
        // Lengths in samples per unit of level become per-sample rates.
        adsrAttackRate(node) = r(1.0 / node.params[0]);
        adsrDecayRate(node) = r(1.0 / node.params[1]);
        adsrReleaseRate(node) = r(1.0 / node.params[2]);
    }
    // Every slot's two stages start as copies of the template.
    for (auto& slotStages : node.filterStages) {
        for (BiquadStage& target : slotStages) target = stage;
    }
}
