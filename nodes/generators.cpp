// TODO(nodes): behaviour not written yet.
#include "nodes/node_processes.h"

float processNoise(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processSaw(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processTriangle(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processSquare(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processSine(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processAdditive(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processSqrtSine(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processConstant(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
