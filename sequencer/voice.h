// Voices: note start with slot allocation, retrigger, release, pitch slides, and the
// per-sample evaluation of each voice's instrument graph.
#pragma once

#include <cstdint>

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

// One sample of every active voice of the channel, added into `dry` and, when the channel
// sends, into `send` (nullptr: no send).
void renderVoices(Song& song, Channel& channel, const MixGains& gains, StereoFrame& dry, StereoFrame* send);
