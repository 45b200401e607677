#include "sequencer/voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/envelope.h"
#include "core/float_math.h"
#include "core/shortcuts.h"
#include "nodes/node.h"
#include "nodes/voice_nodes.h"
#include "sequencer/note_replay.h"

namespace {

Voice& currentVoice(Channel& channel) { return channel.voices[channel.nextVoice]; }

// The channel's place in the song; -1 for a channel of its own.
int32_t channelIndex(const Song& song, const Channel& channel) {
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (&song.channels[c] == &channel) return c;
    }
    return -1;
}

// Lowest free slot, marked busy; slot 0 unmarked when all are taken, so that the new voice
// shares slot 0's state with the voice already there (VoiceAllocation.TakeOverAndSlotExhaustion).
int32_t takeSlot(Instrument& instrument) {
    for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
        if (instrument.slotBusy[slot] == 0) {
            instrument.slotBusy[slot] = 1;
            return slot;
        }
    }
    return 0;
}

// 440 * 2^(pitch/12) Hz, with the power and the frequency each rounded to float. The voice keeps
// the last one while its pitch holds.
float noteFrequency(Voice& voice, double pitch) {
    uint64_t bits;
    std::memcpy(&bits, &pitch, sizeof bits);
    if (engineShortcuts() && voice.frequencyValid && voice.frequencyPitch == bits) return voice.frequency;
    const float ratio = r(std::pow(2.0, pitch / 12.0));
    const float frequency = r(440.0 * static_cast<double>(ratio));
    voice.frequencyValid = true;
    voice.frequencyPitch = bits;
    voice.frequency = frequency;
    return frequency;
}

// Note phase in cycles at the voice's age: the frequency times time/44100 s, rounded to float.
float notePhase(float frequency, int32_t time) {
    const float seconds = r(static_cast<double>(time) / kSampleRate);
    return r(static_cast<double>(frequency) * static_cast<double>(seconds));
}

// Ends the voice when its amplitude envelope is off: it is carried through this one last sample
// at amplitude 0, then free (pinned by VoiceRender.EndedVoiceIsEvaluatedOnceMoreThenFreed).
// Returns true for that last sample.
bool endsNow(Instrument& instrument, Voice& voice) {
    if (voice.ampEnv.state != EnvelopeState::kOff) return false;
    voice.active = 0;
    instrument.slotBusy[voice.slot] = 0;
    return true;
}

// The voice's pitch for this sample: the note, plus the slide's share of its semitones.
double voicePitch(const Voice& voice) {
    double pitch = static_cast<double>(voice.note);
    if (voice.pitchSlide.state != EnvelopeState::kOff) {
        const double level = static_cast<double>(voice.pitchSlide.level);
        pitch += level * level * static_cast<double>(voice.slideSemitones);
    }
    return pitch;
}

void stepPitchSlide(Voice& voice) {
    if (voice.pitchSlide.state == EnvelopeState::kOff) return;
    stepEnvelope(voice.pitchSlide);
    if (voice.pitchSlide.state == EnvelopeState::kSustain) {
        // The last slid sample already used level 1, so moving the note is seamless.
        voice.note += voice.slideSemitones;
        voice.pitchSlide.state = EnvelopeState::kOff;
    }
}

// After the tree: the voice one sample older, its envelopes one step on.
void stepVoice(Voice& voice) {
    voice.time += 1;
    stepEnvelope(voice.ampEnv);
    stepEnvelope(voice.filterEnv);
}

float voiceOutput(const Voice& voice, float signal) { return voiceSample(voice.ampEnv.level, signal); }

// One sample of the voice, node by node in the evaluation order.
float renderVoiceSample(Instrument& instrument, Voice& voice) {
    endsNow(instrument, voice);
    Node& phase = *instrument.terminals[0];
    Node& age = *instrument.terminals[1];
    phase.output = notePhase(noteFrequency(voice, voicePitch(voice)), voice.time);
    phase.voiceSlot = voice.slot;
    age.output = static_cast<float>(voice.time);
    age.voiceSlot = voice.slot;
    instrument.terminals[2]->output = voice.filterEnv.level;
    stepPitchSlide(voice);

    // An instrument without a tree plays silence rather than its raw phase ramp.
    float signal = 0.0f;
    if (instrument.root != nullptr) {
        // Terminals only hand on what the voice stored: no call is needed for them.
        const bool skipTerminals = engineShortcuts();
        for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
            if (skipTerminals && node->type == NodeType::Terminal) continue;
            signal = node->process(*node);
        }
    }
    const float x = voiceOutput(voice, signal);
    stepVoice(voice);
    return x;
}

// Whether the voice's chunk of n samples, whose amplitudes are `level`, can be handed on as its
// gated tone's inputs (sequencer/deferred_tone.h): the root Adsr is shut for the whole chunk, the
// amplitude is steady and finite, and the tone's inputs and parameters keep it finite.
bool deferTone(const Instrument& instrument, Voice& voice, const float* level, int32_t n, float* out,
               DeferredTone& deferred) {
    const Node* tone = instrument.gatedTone;
    if (tone == nullptr) return false;
    Envelope& gate = instrument.root->slotState[voice.slot].envelope;
    const bool shut = gate.state == EnvelopeState::kOff ||
                      (gate.state == EnvelopeState::kSustain && (floatBits(gate.level) & 0x7FFFFFFFu) == 0);
    if (!shut || !std::isfinite(level[0]) || !std::isfinite(tone->params[0]) || !std::isfinite(tone->params[1])) {
        return false;
    }
    const float* x = tone->chunkA;
    for (int32_t k = 0; k < n; ++k) {
        // Additive's partials stay finite for finite inputs of at least 0.
        if (floatBits(level[k]) != floatBits(level[0]) || !(x[k] >= 0.0f && x[k] <= std::numeric_limits<float>::max())) return false;
    }
    if (gate.state == EnvelopeState::kOff) gate.level = 0.0f;  // as its first step would leave it
    deferred = {tone, gate.level, level[0]};
    std::copy(x, x + n, out);
    return true;
}

// Up to `frames` samples of a voice whose instrument runs in chunks: the voice's own values for
// every sample first (the tree reads none of the voice's state), then each node over the chunk.
// Returns how many samples were rendered: fewer when the voice ends.
int32_t renderVoiceChunk(Instrument& instrument, Voice& voice, float* out, int32_t frames, DeferredTone& deferred) {
    Node& phase = *instrument.terminals[0];
    Node& age = *instrument.terminals[1];
    Node& filterEnvelope = *instrument.terminals[2];
    float level[kChunkFrames];
    int32_t n = 0;
    bool ended = false;
    while (n < frames && !ended) {
        ended = endsNow(instrument, voice);
        phase.chunk[n] = notePhase(noteFrequency(voice, voicePitch(voice)), voice.time);
        age.chunk[n] = static_cast<float>(voice.time);
        filterEnvelope.chunk[n] = voice.filterEnv.level;
        stepPitchSlide(voice);
        level[n] = voice.ampEnv.level;
        stepVoice(voice);
        ++n;
    }
    // The unused terminal holds whatever it last held; the others end as the last sample left them.
    Node& unused = *instrument.terminals[3];
    for (int32_t k = 0; k < n; ++k) unused.chunk[k] = unused.output;
    phase.output = phase.chunk[n - 1];
    phase.voiceSlot = voice.slot;
    age.output = age.chunk[n - 1];
    age.voiceSlot = voice.slot;
    filterEnvelope.output = filterEnvelope.chunk[n - 1];

    if (deferTone(instrument, voice, level, n, out, deferred)) return n;
    const float* signal = kSilentChunk;
    if (instrument.root != nullptr) {
        const int32_t t0 = voice.time - n;
        const bool replays = kKeepsNoteRecordings && voice.replay != Replay::Off;
        signal = replays ? replayChunk(instrument, voice, t0, n) : nullptr;
        if (signal == nullptr) {
            processVoiceChunk(instrument.terminals[0], voice.slot, n);
            signal = instrument.root->chunk;
            if (replays) recordChunk(instrument, voice, t0, n, signal);
        }
        if (ended && replays) endReplay(instrument, voice);
    }
    for (int32_t k = 0; k < n; ++k) out[k] = voiceSample(level[k], signal[k]);
    return n;
}

// Up to `frames` samples of one voice on its own, a chunk or a sample at a time.
int32_t renderVoiceFrames(Instrument& instrument, Voice& voice, float* out, int32_t frames, DeferredTone& deferred) {
    if (instrument.runsInChunks) return renderVoiceChunk(instrument, voice, out, frames, deferred);
    int32_t n = 0;
    while (n < frames && voice.active == 1) out[n++] = renderVoiceSample(instrument, voice);
    return n;
}

// Whether the channel's voices can be rendered one after the other: no two of them touch the
// same slot state, and none reads a node value another one left.
bool voicesAreIndependent(const Song& song, const Channel& channel) {
    for (int i = 0; i < kVoicesPerChannel; ++i) {
        const Voice& a = channel.voices[i];
        if (a.active != 1) continue;
        for (int j = i + 1; j < kVoicesPerChannel; ++j) {
            const Voice& b = channel.voices[j];
            if (b.active != 1 || b.instrument != a.instrument) continue;
            if (a.slot == b.slot || !song.instruments[a.instrument].runsInChunks) return false;
        }
    }
    return true;
}

}  // namespace

void startNote(Song& song, Channel& channel, int32_t note, int32_t instrumentIndex) {
    Voice& current = currentVoice(channel);
    current.ampEnv.state = EnvelopeState::kRelease;
    current.filterEnv.state = EnvelopeState::kRelease;
    if (current.instrument >= 0) {
        // An ended voice's slot may be another voice's by now: the release is that voice's too.
        if (kKeepsNoteRecordings) {
            meetSlotEvent(song, current.instrument, current.slot, current.active == 1 ? &current : nullptr, kReleaseEvent);
        }
        releaseVoiceNodes(song.instruments[current.instrument].terminals[0], current.slot);
    }
    if (current.active != 0) channel.nextVoice = (channel.nextVoice + 1) % kVoicesPerChannel;

    // Still active here only when every voice was in use: it is taken over without release,
    // and its previous slot stays marked busy.
    Voice& voice = currentVoice(channel);
    if (kKeepsNoteRecordings && voice.instrument >= 0) endReplay(song.instruments[voice.instrument], voice);
    voice.active = 1;
    voice.note = note;
    voice.instrument = instrumentIndex;

    Instrument& instrument = song.instruments[instrumentIndex];
    const int32_t slot = takeSlot(instrument);
    voice.slot = slot;

    // Only the rates, peak and sustain of the templates matter.
    voice.filterEnv = instrument.filterEnvelope;
    voice.time = 0;
    voice.pitchSlide.state = EnvelopeState::kOff;
    voice.ampEnv = instrument.ampEnvelope;
    voice.ampEnv.level = 0.0f;
    voice.ampEnv.state = EnvelopeState::kAttack;
    voice.filterEnv.state = EnvelopeState::kAttack;
    voice.filterEnv.level = 0.0f;

    const bool shared = kKeepsNoteRecordings && meetSlotEvent(song, instrumentIndex, slot, &voice, kRestartEvent);
    startVoiceNodes(instrument.terminals[0], slot);
    if (kKeepsNoteRecordings) beginReplay(instrument, voice, channelIndex(song, channel), shared);
}

void retriggerVoice(Song& song, Channel& channel) {
    Voice& voice = currentVoice(channel);
    if (voice.active != 1) return;
    voice.ampEnv.state = EnvelopeState::kAttack;
    voice.ampEnv.level = 0.0f;
    voice.filterEnv.state = EnvelopeState::kAttack;
    voice.filterEnv.level = 0.0f;
    if (kKeepsNoteRecordings) meetSlotEvent(song, voice.instrument, voice.slot, &voice, kRestartEvent);
    startVoiceNodes(song.instruments[voice.instrument].terminals[0], voice.slot);
}

void releaseVoice(Song& song, Channel& channel) {
    Voice& voice = currentVoice(channel);
    if (voice.active != 1) return;
    if (kKeepsNoteRecordings) meetSlotEvent(song, voice.instrument, voice.slot, &voice, kReleaseEvent);
    releaseVoiceNodes(song.instruments[voice.instrument].terminals[0], voice.slot);
    voice.ampEnv.state = EnvelopeState::kRelease;
    voice.filterEnv.state = EnvelopeState::kRelease;
}

void startPitchSlide(Channel& channel, int32_t semitones, int32_t length) {
    Voice& voice = currentVoice(channel);
    if (voice.active != 1) return;
    voice.slideSemitones = semitones;
    startRamp(voice.pitchSlide, length);
}

void renderVoices(Song& song, Channel& channel, int32_t frames, VoiceChunks& chunks) {
    const bool oneByOne = engineShortcuts() && voicesAreIndependent(song, channel);
    for (int v = 0; v < kVoicesPerChannel; ++v) {
        chunks.frames[v] = 0;
        chunks.deferred[v] = DeferredTone{};
    }
    if (oneByOne) {
        for (int v = 0; v < kVoicesPerChannel; ++v) {
            Voice& voice = channel.voices[v];
            if (voice.active != 1) continue;
            chunks.frames[v] = renderVoiceFrames(song.instruments[voice.instrument], voice, chunks.output[v], frames,
                                                 chunks.deferred[v]);
        }
        return;
    }
    // Sample by sample, every voice in turn, as the voices may share state.
    for (Voice& voice : channel.voices) {
        if (kKeepsNoteRecordings && voice.active == 1 && voice.replay != Replay::Off) {
            stopReplay(song.instruments[voice.instrument], voice);
        }
    }
    for (int32_t k = 0; k < frames; ++k) {
        for (int v = 0; v < kVoicesPerChannel; ++v) {
            Voice& voice = channel.voices[v];
            if (voice.active != 1) continue;
            chunks.output[v][k] = renderVoiceSample(song.instruments[voice.instrument], voice);
            chunks.frames[v] = k + 1;
        }
    }
}

void mixVoices(const VoiceChunks& voices, int32_t frames, const MixGains* gains, StereoFrame* dry, StereoFrame* send) {
    const float* output[kVoicesPerChannel];
    int32_t counts[kVoicesPerChannel];
    for (int v = 0; v < kVoicesPerChannel; ++v) {
        output[v] = voices.output[v];
        counts[v] = std::min(voices.frames[v], frames);
    }
    mixVoiceOutputs(output, counts, voices.deferred, gains, dry, send);
}

namespace {

bool isNegativeZero(float sum) { return floatBits(sum) == 0x80000000u; }

// A deferred voice: its zero is taken as +0, which gives every sum the same bits as the voice's
// own zero would, except a sum of -0; there the voice's sample is worked out.
void mixDeferredTone(const DeferredTone& deferred, const float* input, int32_t n, const MixGains* gains,
                     StereoFrame* dry, StereoFrame* send) {
    for (int32_t k = 0; k < n; ++k) {
        bool signMatters = isNegativeZero(dry[k].left) || isNegativeZero(dry[k].right);
        if (send != nullptr) signMatters = signMatters || isNegativeZero(send[k].left) || isNegativeZero(send[k].right);
        const float x = signMatters ? deferredSample(deferred, input[k]) : 0.0f;
        addScaled(dry[k].left, x, gains[k].leftGain);
        addScaled(dry[k].right, x, gains[k].rightGain);
        if (send == nullptr) continue;
        addScaled(send[k].left, x, gains[k].sendLeftGain);
        addScaled(send[k].right, x, gains[k].sendRightGain);
    }
}

}  // namespace

// Voice by voice: each sample's sums still take the voices in order, and the inner loops have no
// branch.
void mixVoiceOutputs(const float* const output[kVoicesPerChannel], const int32_t frames[kVoicesPerChannel],
                     const DeferredTone deferred[kVoicesPerChannel], const MixGains* gains, StereoFrame* dry,
                     StereoFrame* send) {
    for (int v = 0; v < kVoicesPerChannel; ++v) {
        const int32_t n = frames[v];
        const float* x = output[v];
        if (deferred[v].tone != nullptr) {
            mixDeferredTone(deferred[v], x, n, gains, dry, send);
            continue;
        }
        for (int32_t k = 0; k < n; ++k) {
            addScaled(dry[k].left, x[k], gains[k].leftGain);
            addScaled(dry[k].right, x[k], gains[k].rightGain);
        }
        if (send == nullptr) continue;
        for (int32_t k = 0; k < n; ++k) {
            addScaled(send[k].left, x[k], gains[k].sendLeftGain);
            addScaled(send[k].right, x[k], gains[k].sendRightGain);
        }
    }
}
