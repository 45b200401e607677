// Song streams for the loader, node-construction and evaluation-order tests, with the byte
// offsets of their sections so that refusals can be checked to the byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "nodes/node.h"
#include "song/stream_writer.h"
#include "tests/support/song_builder.h"

namespace stream_fixtures {

using namespace songs;

inline NodeDesc sine() { return generator(NodeType::Sine); }

inline UnitDesc delay() {
    // Eleven parameter values for the Delay effect, passed in the order effect() takes them; the
    // Layout arithmetic counts 77 bytes per unit whatever its values.
    return effect(EffectType::Delay, {44088, 1.0f, 0.1f, 0.5f, 0.75f, 0.33333334f, 0.1f, 0.25f, 0.05f, 0.14375f, 1});
}

// One instrument (a Sine), one master unit, one pattern with one note, one order entry.
inline SongDesc minimalSong() {
    SongDesc song;
    song.instruments.push_back(InstrumentDesc{});
    song.instruments[0].tree = sine();
    // Index 8 of buses holds the master units, as in richSong; with sendBusCount left alone, the
    // send buses stay empty.
    song.buses[8] = {effect(EffectType::Distortion, {0.5f})};
    song.patterns = {PatternDesc{{{note(0, 48, 0)}}}};
    // The order list holds pattern indices, so entry 0 plays the only pattern.
    song.orders = {0};
    return song;
}

// Every group and wiring rule, a two-unit send bus, a two-unit master, several cell kinds.
inline SongDesc richSong() {
    SongDesc song;
    song.bpm = 125;
    song.speed = 4;
    InstrumentDesc lead;
    lead.amp = Envelope{-1, 0.25f, 1.0f / 256, 1.0f / 2048, 1.0f / 8192, 0.875f, 0.375f};
    lead.tree = processor(NodeType::Lowpass, {0.2f, 0.5f, 0.5f, 0, 0.75f}, sine(),
                      processor(NodeType::SampleHold, {1, 4}, generator(NodeType::Noise, 2, 5, 0, 1, 0.75f, 0)));
    InstrumentDesc pad;
    pad.tree = processor(NodeType::Adsr, {512, 3872, 4096, 1, 0.5f},
                    combine(NodeType::Add, generator(NodeType::Saw, 2, 7, 25), lfo(NodeType::LfoSine, 0.5f, 2, 100.25f)));
    InstrumentDesc pluck;
    pluck.tree = processor(NodeType::Pluck, {0.25f}, generator(NodeType::Constant, 0, 0, 0, 0.5f));
    InstrumentDesc bell;
    NodeDesc modulatedTriangle = generator(NodeType::Triangle, 1, 3, 0);
    modulatedTriangle.flags = 2;
    modulatedTriangle.children = {generator(NodeType::Square, 4)};
    bell.tree = processor(NodeType::HighShelf, {0.5f, 0.7f, 2},
                     combine(NodeType::Multiply, modulatedTriangle,
                             combine(NodeType::Max, generator(NodeType::Additive, 1),
                                     processor(NodeType::Saturator, {0.5f}, generator(NodeType::SqrtSine, 0, 0, 0, 1, 0, 3)))));
    song.instruments = {lead, pad, pluck, bell};
    song.channels[0] = {0.8f, 0.25f, 0.5f, 0};
    song.channels[1] = {0.6f, 0.75f, 0.0f, -1};
    song.channels[2] = {0.7f, 0.5f, 0.25f, 1};
    song.channels[3] = {0.5f, 0.5f, 0.125f, 8};
    song.sendBusCount = 2;
    song.buses[0] = {delay(), effect(EffectType::Distortion, {0.25f})};
    song.buses[1] = {effect(EffectType::Distortion, {0.5f}, 0.5f, 0.25f)};
    // Two send buses (indices 0 and 1) and a two-unit master at index 8; the buses in between stay
    // empty but still count 5 bytes each in layoutOf.
    song.buses[8] = {effect(EffectType::Compressor, {0.359375f, 0, 100, 500, 1}), effect(EffectType::Distortion, {0.75f})};
    PatternDesc first;
    first.tracks = {{note(0, 48, 0), release(8), note(16, 255, 0), commandParam(32, RowCommand::PitchSlideUp, 0x48)},
                    {note(4, 60, 1), commandParam(5, RowCommand::VolumeSlideUp, 0x7F)},
                    {note(32, 36, 2), note(0, 40, 2), note(16, 43, 2)},
                    {note(0, 72, 3), commandParam(63, RowCommand::PanSlideTo, 0x3C4)}};
    PatternDesc second;
    second.tracks = {{}, {note(1, 62, 1)}, {}};
    song.patterns = {first, second};
    // Four entries alternating the two patterns, giving order-list tests more than one entry to
    // land on.
    song.orders = {0, 1, 0, 1};
    return song;
}

// Byte offsets of the section tags of the stream that writeSongStream makes of `song`.
struct Layout {
    size_t instruments;  // "INST"
    size_t channels;     // "CHAN"
    size_t buses;        // "SFX "
    size_t patterns;     // "PAT "
    size_t orders;       // "PORD"
    size_t end;
};

// Two bytes per node plus four per block value, summed over the whole subtree; for example, a node
// with five values and one child with none comes to 2 + 20 + 2 = 24.
inline size_t treeSize(const NodeDesc& node) {
    size_t size = 2 + 4 * node.block.size();
    for (const NodeDesc& child : node.children) size += treeSize(child);
    return size;
}

inline Layout layoutOf(const SongDesc& song) {
    Layout layout{};
    // The 12 bytes before the first tag; treeOffset starts from the same place (12 + 8 = 20), so
    // the two must change together.
    layout.instruments = 12;
    size_t at = layout.instruments + 8;
    // Each instrument takes a fixed 68 bytes before its node tree.
    for (const InstrumentDesc& instrument : song.instruments) at += 68 + treeSize(instrument.tree);
    layout.channels = at;
    // The channel section has a fixed size: its tag plus 32 records of 16 bytes, however many
    // channels the song sets.
    layout.buses = at + 4 + 32 * 16;
    at = layout.buses + 8;
    // Every slot of buses counts, empty or not: 5 bytes each plus 77 per unit, so a one-unit
    // master adds 82.
    for (const auto& bus : song.buses) at += 77 * bus.size() + 5;
    layout.patterns = at;
    at += 8;
    for (const PatternDesc& pattern : song.patterns) {
        at += 4;
        for (const auto& track : pattern.tracks) {
            for (const CellDesc& cell : track) {
                // A NoteOn cell takes 4 bytes, a command with a parameter 6, and any other cell 2.
                at += cell.command == RowCommand::NoteOn ? 4 : hasParam(cell.command) ? 6 : 2;
            }
            // A track gets one closing byte unless its last cell already ends it; an empty track
            // is that byte alone.
            if (track.empty() || !endsTrack(track.back())) at += 1;
        }
    }
    layout.orders = at;
    // end is the whole stream's length: the order tag, 4 more bytes, then 4 per entry.
    layout.end = at + 8 + 4 * song.orders.size();
    return layout;
}

// Offset of instrument i's first node record.
inline size_t treeOffset(const SongDesc& song, size_t i) {
    size_t at = 20;
    for (size_t k = 0; k < i; ++k) at += 68 + treeSize(song.instruments[k].tree);
    // Skips instrument i's fixed 68 bytes, landing on the root node's record.
    return at + 68;
}

inline void putInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Writes the value's two's-complement bits little-endian over four existing bytes; at + 4 must
    // not pass the vector's end.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The stream of `song` with its pattern section replaced by what `writePatterns` writes (tag
// included), for track layouts the writer cannot express.
inline std::vector<uint8_t> withPatternSection(const SongDesc& song,
                                               const std::function<void(StreamWriter&)>& writePatterns) {
    std::vector<uint8_t> bytes = writeSongStream(song);
    const Layout layout = layoutOf(song);
    // Keeps everything before the pattern tag, so writePatterns must write the tag itself; an
    // offset from layoutOf that drifts from writeSongStream splices in the wrong place.
    std::vector<uint8_t> result(bytes.begin(), bytes.begin() + static_cast<long>(layout.patterns));
    StreamWriter patterns;
    writePatterns(patterns);
    result.insert(result.end(), patterns.bytes().begin(), patterns.bytes().end());
    // Resumes at the order tag, dropping the original pattern section whole.
    result.insert(result.end(), bytes.begin() + static_cast<long>(layout.orders), bytes.end());
    return result;
}

}  // namespace stream_fixtures
