// Voices: note start with slot allocation, retrigger, release, pitch slides, and the
// per-sample evaluation of each voice's instrument graph.
#pragma once

#include <cstdint>

#include "core/float_math.h"
#include "sequencer/channel.h"
#include "song/song.h"

// Releases the channel's current voice, moves on past it if it still sounds, and starts
// `note` of `instrument` (0..kMaxInstruments-1) on the voice found there.
void startNote(Song& song, Channel& channel, int32_t note, int32_t instrument);

// Sends the active current voice back to attack from level 0; note, time and slot stay.
void retriggerVoice(Song& song, Channel& channel);

// Puts the active current voice and its slot's Adsr nodes into release.
void releaseVoice(Song& song, Channel& channel);

// Starts a slide of `semitones` over `length` samples on the active current voice,
// replacing any slide still running.
void startPitchSlide(Channel& channel, int32_t semitones, int32_t length);

// The output of each of a channel's voices over one chunk: voice v rendered frames[v] samples
// (0 when it was silent), from the chunk's first sample on; where deferred[v] has a tone, the
// tone's inputs instead.
struct VoiceChunks {
    float output[kVoicesPerChannel][kChunkFrames];
    int32_t frames[kVoicesPerChannel];
    DeferredTone deferred[kVoicesPerChannel];
};

// The next `frames` (at most kChunkFrames) samples of every active voice of the channel. The
// voices run one after the other, each a chunk at a time where its instrument allows, unless
// two of them share state; then they run sample by sample, in turn, as the mix would have them.
void renderVoices(Song& song, Channel& channel, int32_t frames, VoiceChunks& chunks);

// The mix's one sum: x * gain added in double and rounded once.
inline void addScaled(float& sum, float x, float gain) {
    sum = r(static_cast<double>(sum) + static_cast<double>(x) * static_cast<double>(gain));
}

// Adds the voices' chunks into `dry` and, when the channel sends, `send` (nullptr: no send):
// at each sample every voice in order, x * gain added to the sum in double and rounded once,
// with the sample's own gains.
void mixVoices(const VoiceChunks& voices, int32_t frames, const MixGains* gains, StereoFrame* dry, StereoFrame* send);

// The same for outputs anywhere: voice v's output[v][0.. frames[v]) at samples 0.. frames[v],
// deferred as deferred[v] says.
void mixVoiceOutputs(const float* const output[kVoicesPerChannel], const int32_t frames[kVoicesPerChannel],
                     const DeferredTone deferred[kVoicesPerChannel], const MixGains* gains, StereoFrame* dry,
                     StereoFrame* send);
