#include "sequencer/voice.h"

#include <cmath>
#include <cstring>

#include "core/envelope.h"
#include "core/float_math.h"
#include "core/shortcuts.h"
#include "nodes/node.h"
#include "nodes/voice_nodes.h"

namespace {

Voice& currentVoice(Channel& channel) { return channel.voices[channel.nextVoice]; }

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

void addScaled(float& sum, float x, float gain) {
    sum = r(static_cast<double>(sum) + static_cast<double>(x) * static_cast<double>(gain));
}

void renderVoice(Instrument& instrument, Voice& voice, const MixGains& gains, StereoFrame& dry, StereoFrame* send) {
    if (voice.ampEnv.state == EnvelopeState::kOff) {
        // Carried through this one last sample at amplitude 0, then free (pinned by
        // VoiceRender.EndedVoiceIsEvaluatedOnceMoreThenFreed).
        voice.active = 0;
        instrument.slotBusy[voice.slot] = 0;
    }

    const bool sliding = voice.pitchSlide.state != EnvelopeState::kOff;
    double pitch = static_cast<double>(voice.note);
    if (sliding) {
        const double level = static_cast<double>(voice.pitchSlide.level);
        pitch += level * level * static_cast<double>(voice.slideSemitones);
    }
    Node& phase = *instrument.terminals[0];
    Node& age = *instrument.terminals[1];
    phase.output = notePhase(noteFrequency(voice, pitch), voice.time);
    phase.voiceSlot = voice.slot;
    age.output = static_cast<float>(voice.time);
    age.voiceSlot = voice.slot;
    instrument.terminals[2]->output = voice.filterEnv.level;

    if (sliding) {
        stepEnvelope(voice.pitchSlide);
        if (voice.pitchSlide.state == EnvelopeState::kSustain) {
            // The last slid sample already used level 1, so moving the note is seamless.
            voice.note += voice.slideSemitones;
            voice.pitchSlide.state = EnvelopeState::kOff;
        }
    }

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

    const float x = r(static_cast<double>(voice.ampEnv.level) * static_cast<double>(signal));
    addScaled(dry.left, x, gains.leftGain);
    addScaled(dry.right, x, gains.rightGain);
    if (send != nullptr) {
        addScaled(send->left, x, gains.sendLeftGain);
        addScaled(send->right, x, gains.sendRightGain);
    }

    voice.time += 1;
    stepEnvelope(voice.ampEnv);
    stepEnvelope(voice.filterEnv);
}

}  // namespace

void startNote(Song& song, Channel& channel, int32_t note, int32_t instrumentIndex) {
    Voice& current = currentVoice(channel);
    current.ampEnv.state = EnvelopeState::kRelease;
    current.filterEnv.state = EnvelopeState::kRelease;
    if (current.instrument >= 0) releaseVoiceNodes(song.instruments[current.instrument].terminals[0], current.slot);
    if (current.active != 0) channel.nextVoice = (channel.nextVoice + 1) % kVoicesPerChannel;

    // Still active here only when every voice was in use: it is taken over without release,
    // and its previous slot stays marked busy.
    Voice& voice = currentVoice(channel);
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

    startVoiceNodes(instrument.terminals[0], slot);
}

void retriggerVoice(Song& song, Channel& channel) {
    Voice& voice = currentVoice(channel);
    if (voice.active != 1) return;
    voice.ampEnv.state = EnvelopeState::kAttack;
    voice.ampEnv.level = 0.0f;
    voice.filterEnv.state = EnvelopeState::kAttack;
    voice.filterEnv.level = 0.0f;
    startVoiceNodes(song.instruments[voice.instrument].terminals[0], voice.slot);
}

void releaseVoice(Song& song, Channel& channel) {
    Voice& voice = currentVoice(channel);
    if (voice.active != 1) return;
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

void renderVoices(Song& song, Channel& channel, const MixGains& gains, StereoFrame& dry, StereoFrame* send) {
    for (Voice& voice : channel.voices) {
        if (voice.active != 1) continue;
        renderVoice(song.instruments[voice.instrument], voice, gains, dry, send);
    }
}
