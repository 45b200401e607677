#include "nodes/node.h"

#include "nodes/node_processes.h"

namespace {

struct NodeTypeInfo {
    const char* name;
    NodeProcess process;  // nullptr: no behaviour
};

constexpr NodeTypeInfo kNodeTypes[kNodeTypeCount] = {
    {"Terminal", processTerminal},
    {"Noise", processNoise},
    {"Saw", processSaw},
    {"Triangle", processTriangle},
    {"Square", processSquare},
    {"Sine", processSine},
    {"none", nullptr},
    {"Additive", processAdditive},
    {"SqrtSine", processSqrtSine},
    {"none", nullptr},
    {"Constant", processConstant},
    {"none", nullptr},
    {"none", nullptr},
    {"LfoTriangle", processLfoTriangle},
    {"LfoSquare", processLfoSquare},
    {"LfoSine", processLfoSine},
    {"LfoSinc", processLfoSinc},
    {"none", nullptr},
    {"none", nullptr},
    {"Add", processAdd},
    {"none", nullptr},
    {"Multiply", processMultiply},
    {"none", nullptr},
    {"Max", processMax},
    {"Waveshaper", processWaveshaper},
    {"Saturator", processSaturator},
    {"none", nullptr},
    {"none", nullptr},
    {"Lowpass", processFilter},
    {"Highpass", processFilter},
    {"Notch", processFilter},
    {"Filter31", processFilter},
    {"Bandpass", processFilter},
    {"LowShelf", processFilter},
    {"HighShelf", processFilter},
    {"none", nullptr},
    {"none", nullptr},
    {"none", nullptr},
    {"Adsr", processAdsr},
    {"SampleHold", processSampleHold},
    {"Pluck", processPluck},
};

bool validType(int type) { return type >= 0 && type < kNodeTypeCount; }

}  // namespace

NodeGroup nodeGroup(int type) {
    if (type <= 0) return NodeGroup::Terminal;
    if (type <= 11) return NodeGroup::Generator;
    if (type <= 18) return NodeGroup::Lfo;
    if (type <= 23) return NodeGroup::Combiner;
    return NodeGroup::Processor;
}

const char* nodeTypeName(int type) { return validType(type) ? kNodeTypes[type].name : "invalid"; }

bool nodeHasBehaviour(int type) { return validType(type) && kNodeTypes[type].process != nullptr; }

NodeProcess nodeProcess(int type) {
    if (!validType(type)) return nullptr;
    return kNodeTypes[type].process;
}

Node* createNode(int type) {
    auto node = std::make_unique<Node>();  // released again if the Pluck buffers cannot be had
    node->type = static_cast<uint8_t>(type);
    node->process = nodeHasBehaviour(type) ? kNodeTypes[type].process : processSilent;
    switch (nodeGroup(type)) {
        case NodeGroup::Terminal:
            node->inputCount = 0;
            break;
        case NodeGroup::Generator:
            node->inputCount = 1;
            node->params[0] = 1.0f;
            node->params[1] = type == NodeType::SqrtSine ? 1.0f : 440.0f;
            node->params[3] = 3.0f;
            break;
        case NodeGroup::Lfo:
            node->inputCount = 1;
            node->params[0] = 1.0f;
            node->params[1] = 10.0f;
            break;
        case NodeGroup::Combiner:
            node->inputCount = 2;
            break;
        case NodeGroup::Processor:
            node->inputCount = 1;
            node->mix = 1.0f;
            if (type == NodeType::Pluck) {
                node->delayLines = std::make_unique<float[]>(kVoiceSlots * kPluckBufferSize);
            }
            break;
    }
    return node.release();
}

void freeNodeTree(Node* node) {
    if (node == nullptr || node->type == NodeType::Terminal) return;
    freeNodeTree(node->inputA);
    freeNodeTree(node->inputB);
    delete node;
}

float processTerminal(Node& node) { return node.output; }

float processSilent(Node& node) {
    if (node.inputA != nullptr) node.voiceSlot = node.inputA->voiceSlot;
    node.output = 0.0f;
    return 0.0f;
}
