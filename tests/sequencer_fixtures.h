// Songs built directly in memory for the sequencer tests: instruments made of one node whose
// process is a small test function, and bus units with test processes, so that the voices,
// channels, clock and buses can be checked on their own.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/bus.h"
#include "core/float_math.h"
#include "nodes/node.h"
#include "sequencer/block_renderer.h"
#include "song/song.h"

namespace fixtures {

inline float passSlot(Node& node) {
    node.voiceSlot = node.inputA->voiceSlot;
    return node.output;
}

// The note phase itself (cycles since the note started).
inline float phaseOut(Node& node) {
    node.voiceSlot = node.inputA->voiceSlot;
    node.output = node.inputA->output;
    return node.output;
}

inline float sineOfPhase(Node& node) {
    node.voiceSlot = node.inputA->voiceSlot;
    const double phase = static_cast<double>(node.inputA->output);
    node.output = r(std::sin(2.0 * 3.14159265358979323846 * (phase - std::floor(phase))));
    return node.output;
}

inline float constantOne(Node& node) {
    node.voiceSlot = node.inputA->voiceSlot;
    node.output = 1.0f;
    return 1.0f;
}

// A sawtooth of the phase, so that pitch and slides change the signal.
inline float sawOfPhase(Node& node) {
    node.voiceSlot = node.inputA->voiceSlot;
    const double phase = static_cast<double>(node.inputA->output);
    node.output = r(2.0 * (phase - std::floor(phase)) - 1.0);
    return node.output;
}

// Gives instrument `index` a one-node tree (terminal 0 -> node) with the given process.
inline Instrument& setInstrument(Song& song, int index, NodeProcess process,
                                 Envelope amp = Envelope{-1, 1.0f, 1.0f / 64, 1.0f / 128, 1.0f / 256, 1.0f, 0.5f}) {
    Instrument& instrument = song.instruments[index];
    Node* node = createNode(NodeType::Constant);
    node->process = process;
    node->inputA = instrument.terminals[0];
    instrument.terminals[0]->next = node;
    instrument.root = node;
    instrument.ampEnvelope = amp;
    if (song.instrumentCount <= index) song.instrumentCount = index + 1;
    return instrument;
}

// Master and send units that copy their input, or feed back through the delay line with the
// unit's writeIndex, so that state carried between blocks is exercised.
inline void copyUnit(EffectUnit& unit, int32_t frameCount) {
    for (int32_t i = 0; i < frameCount; ++i) unit.output[i] = unit.input[i];
}

inline void echoUnit(EffectUnit& unit, int32_t frameCount) {
    constexpr int32_t kLength = 777;
    for (int32_t i = 0; i < frameCount; ++i) {
        StereoFrame& stored = unit.delayLine[unit.writeIndex];
        const StereoFrame out{r(unit.input[i].left + 0.5 * stored.right), r(unit.input[i].right + 0.5 * stored.left)};
        unit.output[i] = out;
        stored = out;
        unit.writeIndex = (unit.writeIndex + 1) % kLength;
    }
}

inline EffectUnit& addUnit(Song& song, int bus, EffectProcess process, float gain = 1.0f, float pan = 0.5f) {
    auto unit = createEffectUnit(EffectType{0});
    unit->process = process;
    unit->gain = gain;
    unit->pan = pan;
    EffectUnit* raw = unit.get();
    appendEffectUnit(song.buses[bus], std::move(unit));
    return *raw;
}

// One pattern, one order entry, a copying master unit.
inline SongPtr emptySong(int32_t samplesPerRow = 3675) {
    SongPtr song = createSong();
    song->samplesPerRow = samplesPerRow;
    song->patternCount = 1;
    song->orderCount = 1;
    song->orders[0] = 0;
    addUnit(*song, kMasterBus, copyUnit);
    return song;
}

inline PatternCell& cell(Song& song, int pattern, int track, int row) { return song.patterns[pattern].cells[track][row]; }

inline void setCell(Song& song, int pattern, int track, int row, RowCommand command, int note = -1,
                    int instrument = 0, int param = 0) {
    cell(song, pattern, track, row) = PatternCell{note, instrument, command, param};
}

inline int32_t slideParam(int amount, int lengthRows) { return (amount << 6) | lengthRows; }

// Two patterns in three order entries: notes, a release, slides of pitch, volume and pan, and
// a send bus that feeds back through its delay line.
inline SongPtr busySong() {
    SongPtr song = fixtures::emptySong(180);
    fixtures::setInstrument(*song, 0, fixtures::sawOfPhase);
    fixtures::setInstrument(*song, 1, fixtures::sineOfPhase, Envelope{-1, 1.0f, 1.0f / 300, 1.0f / 900, 1.0f / 500, 0.9f, 0.4f});
    fixtures::addUnit(*song, 0, fixtures::echoUnit, 0.8f, 0.3f);
    song->sendBusCount = 1;
    song->patternCount = 2;
    song->orderCount = 3;
    song->orders[0] = 0;
    song->orders[1] = 1;
    song->orders[2] = 0;
    for (int c : {0, 1, 5}) {
        song->channels[c].volume = 0.3f;
        song->channels[c].pan = 0.2f + 0.3f * c / 5;
    }
    song->channels[1].sendBus = 0;
    song->channels[1].sendAmount = 0.4f;
    for (int row = 0; row < 64; row += 4) setCell(*song, 0, 0, row, RowCommand::NoteOn, -12 + row % 24, 0);
    setCell(*song, 0, 0, 2, RowCommand::PitchSlideUp, -1, 0, slideParam(7, 1));
    setCell(*song, 0, 0, 10, RowCommand::PanSlideTo, -1, 0, slideParam(15, 5));
    setCell(*song, 0, 1, 0, RowCommand::NoteOn, 0, 1);
    setCell(*song, 0, 1, 20, RowCommand::Release);
    setCell(*song, 0, 1, 30, RowCommand::NoteOn, 7, 1);
    setCell(*song, 0, 1, 31, RowCommand::VolumeSlideTo, -1, 0, slideParam(14, 3));
    setCell(*song, 1, 5, 0, RowCommand::NoteOn, 3, 1);
    setCell(*song, 1, 5, 8, RowCommand::NoteOn, -1, 1);
    setCell(*song, 1, 5, 16, RowCommand::PitchSlideDown, -1, 0, slideParam(5, 2));
    setCell(*song, 1, 5, 40, RowCommand::VolumeSlideDown, -1, 0, slideParam(2, 0));
    return song;
}

// Renders `frames` frames in blocks of the given sizes (cycled), returning the PCM.
inline std::vector<int16_t> renderFrames(Song& song, int64_t frames, const std::vector<int32_t>& blockSizes) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    int64_t done = 0;
    size_t next = 0;
    while (done < frames) {
        int32_t n = blockSizes[next++ % blockSizes.size()];
        if (n > frames - done) n = static_cast<int32_t>(frames - done);
        renderBlock(song, pcm.data() + done * 2, n);
        done += n;
    }
    return pcm;
}

inline uint64_t fnv1a64(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace fixtures
