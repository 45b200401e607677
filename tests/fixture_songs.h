// A song stream written in code that exercises the whole engine: plucked strings, filtered saws
// with filter envelopes, noise through a band-pass under an Adsr, a vibrato sine, pitch, volume
// and pan slides, a delay on a send bus and a compressor and distortion on the master bus.
// Shared by the golden render test and the render benchmark. Without `blockwiseEffects` the
// effects that restart some state at every block are left out or set so that they do not, and
// the PCM is then the same whatever the block sizes.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/effect_units.h"
#include "nodes/node.h"
#include "song/stream_writer.h"

namespace fixture_songs {

inline NodeDesc generatorNode(NodeType type, float octave, float semitone, float amplitude) {
    return NodeDesc{type, 0, {octave, semitone, 0.0f, amplitude, 0.0f, 0.0f}, {}};
}

inline NodeDesc processorNode(NodeType type, std::vector<float> params, NodeDesc input) {
    params.resize(16, 0.0f);
    return NodeDesc{type, 1, std::move(params), {std::move(input)}};
}

inline NodeDesc adsrNode(float attack, float decay, float release, float peak, float sustain, NodeDesc input) {
    return processorNode(NodeType::Adsr,
                         {attack, decay, release, peak, sustain, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f / attack, 1.0f / decay, 1.0f / release},
                         std::move(input));
}

inline CellDesc noteCell(int row, int note, int instrument) {
    return CellDesc{static_cast<uint8_t>(row), 1, static_cast<uint8_t>(note), static_cast<uint8_t>(instrument), 0};
}
inline CellDesc commandCell(int row, int command, int amount = 0, int lengthRows = 0) {
    return CellDesc{static_cast<uint8_t>(row), static_cast<uint8_t>(command), 255, 0, (amount << 6) | lengthRows};
}

// `orderCount` entries alternating between two patterns; 120 bpm, speed 4 (3675 samples a row).
inline SongDesc engineSong(int orderCount, bool blockwiseEffects = true) {
    SongDesc song;
    song.bpm = 120;
    song.speed = 4;

    InstrumentDesc pluck;
    pluck.amp = Envelope{-1, 0.0f, 1.0f / 16, 1.0f / 20000, 1.0f / 3000, 1.0f, 0.6f};
    pluck.tree = processorNode(NodeType::Pluck, {0.1f}, generatorNode(NodeType::Triangle, 3, 0, 0.3f));

    InstrumentDesc bass;
    bass.amp = Envelope{-1, 0.0f, 1.0f / 64, 1.0f / 6000, 1.0f / 1500, 1.0f, 0.7f};
    bass.filter = Envelope{-1, 0.0f, 1.0f / 200, 1.0f / 5000, 1.0f / 3000, 0.3f, 0.05f};
    bass.tree = processorNode(NodeType::Lowpass, {0.08f, 0.35f, 1.0f, 0, 1.0f}, generatorNode(NodeType::Saw, 2, 0, 0.5f));

    InstrumentDesc snare;
    snare.amp = Envelope{-1, 0.0f, 1.0f, 0.0f, 1.0f / 256, 1.0f, 1.0f};
    snare.tree = adsrNode(1, 3000, 400, 1.0f, 0.0f,
                          processorNode(NodeType::Bandpass, {0.3f, 0.2f, 1.5f, 0, 1.0f}, generatorNode(NodeType::Noise, 3, 0, 0.8f)));

    InstrumentDesc lead;
    lead.amp = Envelope{-1, 0.0f, 1.0f / 300, 1.0f / 9000, 1.0f / 5000, 1.0f, 0.5f};
    NodeDesc vibrato{NodeType::LfoSine, 0, {0.1f, 5.0f, 0.0f}, {}};
    NodeDesc sine = generatorNode(NodeType::Sine, 3, 0, 0.3f);
    sine.flags = 2;
    sine.children = {vibrato};
    lead.tree = processorNode(NodeType::Saturator, {0.5f}, sine);

    song.instruments = {pluck, bass, snare, lead};

    const float volumes[] = {0.5f, 0.45f, 0.35f, 0.3f, 0.3f};
    const float pans[] = {0.3f, 0.5f, 0.6f, 0.7f, 0.45f};
    for (int c = 0; c < 5; ++c) {
        song.channels[c].volume = volumes[c];
        song.channels[c].pan = pans[c];
    }
    song.channels[3].sendBus = 0;
    song.channels[3].sendAmount = 0.4f;
    song.channels[0].sendBus = 0;
    song.channels[0].sendAmount = 0.2f;

    song.sendBusCount = 1;
    UnitDesc delay;
    delay.type = EffectType::Delay;
    delay.gain = 0.8f;
    delay.pan = 0.4f;
    delay.params = {11025, 1.0f, 0.5f, 0.5f, 0.3f, 0.33333334f, 0.1f, 0.25f, 0.1f, 0.3f, 0.8f};
    // The delay's smoothing memory restarts from its line at every block (a share below 1).
    if (!blockwiseEffects) delay.params[10] = 1.0f;
    song.buses[0] = {delay};
    UnitDesc compressor;
    compressor.type = EffectType::Compressor;
    compressor.params = {0.9f, 0, 0.6f, 0.4f, 0.0f};
    UnitDesc distortion;
    distortion.type = EffectType::Distortion;
    distortion.params = {0.8f};
    song.buses[kMasterBus] = {distortion};
    // The compressor starts every block from gain 1.
    if (blockwiseEffects) song.buses[kMasterBus] = {compressor, distortion};

    PatternDesc first;
    first.tracks.resize(5);
    PatternDesc second;
    second.tracks.resize(5);
    for (int row = 0; row < 64; row += 4) {
        first.tracks[0].push_back(noteCell(row, 24 + (row / 4) % 5 * 2, 0));
        second.tracks[0].push_back(noteCell(row, 31 - (row / 4) % 3 * 3, 0));
    }
    for (int row = 0; row < 64; row += 8) {
        first.tracks[1].push_back(noteCell(row, 12 + (row / 8) % 2 * 7, 1));
        first.tracks[1].push_back(commandCell(row + 3, 2));
        second.tracks[1].push_back(noteCell(row, 10, 1));
        second.tracks[1].push_back(commandCell(row + 5, 2));
        first.tracks[2].push_back(noteCell(row + 4, 0, 2));
        second.tracks[2].push_back(noteCell(row + 4, 0, 2));
        second.tracks[2].push_back(noteCell(row + 6, 0, 2));
    }
    first.tracks[3] = {noteCell(0, 36, 3), commandCell(12, 3, 2, 4), commandCell(20, 2), noteCell(24, 40, 3),
                       commandCell(28, 8, 12, 16), noteCell(48, 43, 3), commandCell(50, 4, 5, 6)};
    second.tracks[3] = {noteCell(0, 38, 3), commandCell(8, 6, 3, 8), noteCell(32, 36, 3), commandCell(34, 5, 4, 6),
                        commandCell(40, 8, 2, 8), commandCell(60, 2)};
    second.tracks[4] = {noteCell(16, 17, 1), commandCell(18, 7, 15, 0), commandCell(20, 1), commandCell(40, 2)};
    song.patterns = {first, second};
    for (int k = 0; k < orderCount; ++k) song.orders.push_back(k % 2);
    return song;
}

}  // namespace fixture_songs
