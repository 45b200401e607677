// Nodes with state of their own per voice slot: the Adsr envelope, sample-and-hold and the
// plucked string. The slot hooks reset and release that state at voice start and release;
// the processes advance it, one sample per call, in the slot of inputA's voice.
#include "core/float_math.h"
#include "core/noise_table.h"
#include "nodes/node_io.h"
#include "nodes/node_processes.h"

namespace {

using node_io::processChunk;
using node_io::processSample;
using node_io::store;
using node_io::takeInputA;

// Read position of the string for a time value: t mod 3072 for t >= 0. A negative t (only from
// a subtree wired to inputB) wraps the same way around the loop instead of leaving it.
int pluckPosition(float time) {
    const int32_t t = truncToInt32(time);
    int32_t position = t % kPluckLineLength;
    if (position < 0) position += kPluckLineLength;
    return position;
}

}  // namespace

float processAdsr(Node& node) {
    const float x = takeInputA(node);
    Envelope& envelope = node.slotState[node.voiceSlot].envelope;
    stepEnvelope(envelope);
    return store(node, adsrSample(envelope.level, x));
}

// The envelope is held in a local over the chunk, so that it stays in registers.
void chunkAdsr(Node& node, int32_t slot, int32_t frames) {
    Envelope envelope = node.slotState[slot].envelope;
    const float* x = node.chunkA;
    for (int32_t k = 0; k < frames; ++k) {
        stepEnvelope(envelope);
        node.chunk[k] = adsrSample(envelope.level, x[k]);
    }
    node.slotState[slot].envelope = envelope;
}

namespace {

float sampleHold(Node& node, int32_t slot, float x, float) {
    SlotState& state = node.slotState[slot];
    const float period = node.params[1];
    if (state.counter >= period) {
        state.counter = 1.0f;
        state.held = r(static_cast<double>(state.held) * 0.25 + static_cast<double>(x) * 0.75);
    } else {
        state.counter = r(static_cast<double>(state.counter) + 1.0);
    }
    return r(static_cast<double>(state.held) * node.params[0]);
}

float pluck(Node& node, int32_t slot, float x, float time) {
    float* line = node.delayLine(slot);
    float& delayed = line[1 + pluckPosition(time)];
    // Mean of the loop's last output and the delayed sample: a two-point lowpass in the loop.
    const float y = r(static_cast<double>(line[0]) + (static_cast<double>(delayed) - line[0]) * 0.5);
    line[0] = y;
    delayed = y;
    const double share = node.params[0];
    return r(y * (1.0 - share) + x * share);
}

}  // namespace

float processSampleHold(Node& node) { return processSample<sampleHold>(node); }
void chunkSampleHold(Node& node, int32_t slot, int32_t frames) { processChunk<sampleHold>(node, slot, frames); }
float processPluck(Node& node) { return processSample<pluck>(node); }
void chunkPluck(Node& node, int32_t slot, int32_t frames) { processChunk<pluck>(node, slot, frames); }

void startAdsrSlot(Node& node, int32_t slot) {
    node.slotState[slot].envelope = Envelope{EnvelopeState::kAttack, 0.0f,          adsrAttackRate(node),
                                             adsrDecayRate(node),    adsrReleaseRate(node), node.params[3],
                                             node.params[4]};
}

void releaseAdsrSlot(Node& node, int32_t slot) { node.slotState[slot].envelope.state = EnvelopeState::kRelease; }

void startSampleHoldSlot(Node& node, int32_t slot) {
    resetFilterSlot(node, slot);
    node.slotState[slot].counter = 0.0f;
}

// The string starts from a burst of table noise that differs from slot to slot.
void startPluckSlot(Node& node, int32_t slot) {
    resetFilterSlot(node, slot);
    if (!node.delayLines) return;
    const NoiseTable& noise = noiseTable();
    float* line = node.delayLine(slot);
    line[0] = 0.0f;
    for (int j = 1; j <= kPluckLineLength; ++j) {
        line[j] = r(static_cast<double>(noise[(256 * slot + j) % kNoiseTableSize]) / 32767.0);
    }
}
