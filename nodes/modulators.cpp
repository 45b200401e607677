// TODO(nodes): behaviour not written yet.
#include "nodes/node_processes.h"

float processLfoTriangle(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processLfoSquare(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processLfoSine(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processLfoSinc(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processAdd(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processMultiply(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processMax(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processWaveshaper(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
float processSaturator(Node& node) { node.voiceSlot = node.inputA ? node.inputA->voiceSlot : 0; node.output = 0.0f; return 0.0f; }
