#include "nodes/build_node.h"

#include <cmath>

#include "nodes/filters.h"
#include "nodes/float_math.h"

namespace {

constexpr int kGeneratorParamCount = 6;
constexpr int kLfoParamCount = 3;
constexpr int kProcessorParamCount = 16;

// Generator blocks store the tuning first: octave, semitone, fine, amplitude, frequency, phase.
constexpr int kGeneratorParamSlot[kGeneratorParamCount] = {3, 4, 5, 0, 1, 2};

// A stored LFO phase above 1 marks a unipolar LFO whose phase is the value less 100.
constexpr float kUnipolarPhaseOffset = 100.0f;

bool inputCountFollowsFlags(int type) {
    return nodeGroup(type) == NodeGroup::Generator || (type >= NodeType::Lowpass && type <= NodeType::HighShelf);
}

// Processor types whose default inputB is the voice time (terminal 1).
bool readsVoiceTime(int type) { return type == 27 || type == NodeType::Adsr || type == NodeType::Pluck; }

// Cutoff at load time: the per-sample mapping without the envelope term and without its clamp.
float loadTimeCutoff(float control) {
    return r(1.0 + r((static_cast<double>(r(std::exp(static_cast<double>(control)))) - 1.0) * 7040.0));
}

}  // namespace

int nodeParamCount(int type) {
    switch (nodeGroup(type)) {
        case NodeGroup::Generator: return kGeneratorParamCount;
        case NodeGroup::Lfo: return kLfoParamCount;
        case NodeGroup::Processor: return kProcessorParamCount;
        default: return 0;
    }
}

Node* buildNode(int type, uint8_t flags, const float* block, Instrument& instrument) {
    Node* node = createNode(type);
    const bool hasInputBSubtree = (flags & 2) != 0;
    switch (nodeGroup(type)) {
        case NodeGroup::Generator:
            node->inputA = instrument.terminals[0];
            for (int i = 0; i < kGeneratorParamCount; ++i) node->params[kGeneratorParamSlot[i]] = block[i];
            if (type != NodeType::SqrtSine) precomputeFrequency(*node);
            break;
        case NodeGroup::Lfo:
            node->inputA = instrument.terminals[0];
            node->inputB = instrument.terminals[1];
            for (int i = 0; i < kLfoParamCount; ++i) node->params[i] = block[i];
            if (node->params[2] > 1.0f) {
                node->unipolar = 1;
                node->params[2] = r(static_cast<double>(node->params[2]) - kUnipolarPhaseOffset);
            }
            break;
        case NodeGroup::Combiner:
            break;
        case NodeGroup::Processor:
            if (readsVoiceTime(type)) node->inputB = instrument.terminals[1];
            if (type >= NodeType::Lowpass && type <= NodeType::HighShelf) node->inputB = instrument.terminals[2];
            for (int i = 0; i < kProcessorParamCount; ++i) node->params[i] = block[i];
            initProcessorNode(*node);
            break;
        case NodeGroup::Terminal:
            break;
    }
    if (inputCountFollowsFlags(type)) node->inputCount = hasInputBSubtree ? 2 : 1;
    return node;
}

void precomputeFrequency(Node& node) {
    const double semitones = 12.0 * node.params[3] + node.params[4];
    const float f1 = r(static_cast<double>(r(std::pow(2.0, semitones / 12.0))) * 440.0);
    const float f2 = r(static_cast<double>(r(std::pow(2.0, (semitones + 1.0) / 12.0))) * 440.0);
    node.params[1] = r(f1 + (static_cast<double>(f2) - f1) * node.params[5] / 100.0);
}

void initProcessorNode(Node& node) {
    BiquadStage& stage = node.filterTemplate;
    stage = BiquadStage{};
    const float fc0 = loadTimeCutoff(node.params[0]);
    const float resonance = node.params[1];
    switch (node.type) {
        case NodeType::Lowpass:
        case NodeType::Highpass:
        case NodeType::Bandpass:
            stage.inputGain = node.params[2];
            node.mix = node.params[4];
            if (node.type == NodeType::Lowpass) lowpassCoefficients(stage, fc0, resonance);
            if (node.type == NodeType::Highpass) highpassCoefficients(stage, fc0, resonance);
            if (node.type == NodeType::Bandpass) bandpassCoefficients(stage, fc0, resonance);
            break;
        // These four have no input-gain or mix parameter: they filter at unity gain, fully wet.
        case NodeType::Notch:
        case NodeType::Filter31:
        case NodeType::LowShelf:
        case NodeType::HighShelf:
            stage.inputGain = 1.0f;
            node.mix = 1.0f;
            if (node.type == NodeType::Notch) notchCoefficients(stage, fc0, resonance);
            if (node.type == NodeType::Filter31) filter31Coefficients(stage, fc0, resonance);
            if (node.type == NodeType::LowShelf) lowShelfCoefficients(stage, fc0, resonance, node.params[2]);
            if (node.type == NodeType::HighShelf) highShelfCoefficients(stage, fc0, resonance, node.params[2]);
            break;
        case NodeType::Adsr:
            // Lengths in samples per unit of level become per-sample rates.
            node.params[13] = r(1.0 / node.params[0]);
            node.params[14] = r(1.0 / node.params[1]);
            node.params[15] = r(1.0 / node.params[2]);
            break;
        default:
            break;
    }
    for (auto& slotStages : node.filterStages) {
        for (BiquadStage& target : slotStages) target = stage;
    }
}
