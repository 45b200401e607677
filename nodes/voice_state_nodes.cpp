// TODO(nodes): behaviour not written yet.
#include "nodes/node_processes.h"

float processAdsr(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processSampleHold(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processPluck(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
