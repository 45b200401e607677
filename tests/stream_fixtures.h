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

namespace stream_fixtures {

inline NodeDesc gen(uint8_t type, float octave = 3, float semitone = 0, float fine = 0, float amplitude = 1,
                    float frequency = 0, float phase = 0) {
    return NodeDesc{type, 0, {octave, semitone, fine, amplitude, frequency, phase}, {}};
}

inline NodeDesc sine() { return gen(NodeType::Sine); }

inline NodeDesc lfo(uint8_t type, float amplitude, float rate, float phase) {
    return NodeDesc{type, 0, {amplitude, rate, phase}, {}};
}

inline NodeDesc combine(uint8_t type, NodeDesc a, NodeDesc b) {
    return NodeDesc{type, 3, {}, {std::move(a), std::move(b)}};
}

inline std::vector<float> params16(std::initializer_list<float> leading) {
    std::vector<float> block(16, 0.0f);
    std::copy(leading.begin(), leading.end(), block.begin());
    return block;
}

// A processor over `input`, with an optional second subtree.
inline NodeDesc proc(uint8_t type, std::initializer_list<float> params, NodeDesc input) {
    return NodeDesc{type, 1, params16(params), {std::move(input)}};
}
inline NodeDesc proc2(uint8_t type, std::initializer_list<float> params, NodeDesc input, NodeDesc second) {
    return NodeDesc{type, 3, params16(params), {std::move(input), std::move(second)}};
}

inline UnitDesc unit(uint8_t type, std::initializer_list<float> params = {}, float gain = 1.0f, float pan = 0.5f) {
    UnitDesc desc{type, gain, pan, {}};
    std::copy(params.begin(), params.end(), desc.params.begin());
    return desc;
}

inline UnitDesc delay() { return unit(4, {44088, 1.0f, 0.1f, 0.5f, 0.75f, 0.33333334f, 0.1f, 0.25f, 0.05f, 0.14375f, 1}); }

inline CellDesc note(uint8_t row, uint8_t note, uint8_t instrument) { return CellDesc{row, 1, note, instrument, 0}; }
inline CellDesc command(uint8_t row, uint8_t command, int32_t param = 0) {
    return CellDesc{row, command, 255, 0, param};
}

// One instrument (a Sine), one master unit, one pattern with one note, one order entry.
inline SongDesc minimalSong() {
    SongDesc song;
    song.instruments.push_back(InstrumentDesc{});
    song.instruments[0].tree = sine();
    song.buses[8] = {unit(1, {0.5f})};
    song.patterns = {PatternDesc{{{note(0, 48, 0)}}}};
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
    lead.tree = proc2(NodeType::Lowpass, {0.2f, 0.5f, 0.5f, 0, 0.75f}, sine(),
                      proc(NodeType::SampleHold, {1, 4}, gen(NodeType::Noise, 2, 5, 0, 1, 0, 0.75f)));
    InstrumentDesc pad;
    pad.tree = proc(NodeType::Adsr, {512, 3872, 4096, 1, 0.5f},
                    combine(NodeType::Add, gen(NodeType::Saw, 2, 7, 25), lfo(NodeType::LfoSine, 0.5f, 2, 100.25f)));
    InstrumentDesc pluck;
    pluck.tree = proc(NodeType::Pluck, {0.25f}, gen(NodeType::Constant, 0, 0, 0, 0.5f));
    InstrumentDesc bell;
    NodeDesc modulatedTriangle = gen(NodeType::Triangle, 1, 3, 0);
    modulatedTriangle.flags = 2;
    modulatedTriangle.children = {gen(NodeType::Square, 4)};
    bell.tree = proc(NodeType::HighShelf, {0.5f, 0.7f, 2},
                     combine(NodeType::Multiply, modulatedTriangle,
                             combine(NodeType::Max, gen(NodeType::Additive, 1),
                                     proc(NodeType::Saturator, {0.5f}, gen(NodeType::SqrtSine, 0, 0, 0, 1, 3)))));
    song.instruments = {lead, pad, pluck, bell};
    song.channels[0] = {0.8f, 0.25f, 0.5f, 0};
    song.channels[1] = {0.6f, 0.75f, 0.0f, -1};
    song.channels[2] = {0.7f, 0.5f, 0.25f, 1};
    song.channels[3] = {0.5f, 0.5f, 0.125f, 8};
    song.sendBusCount = 2;
    song.buses[0] = {delay(), unit(1, {0.25f})};
    song.buses[1] = {unit(1, {0.5f}, 0.5f, 0.25f)};
    song.buses[8] = {unit(10, {0.359375f, 0, 100, 500, 1}), unit(1, {0.75f})};
    PatternDesc first;
    first.tracks = {{note(0, 48, 0), command(8, 2), note(16, 255, 0), command(32, 3, 0x48)},
                    {note(4, 60, 1), command(5, 5, 0x7F)},
                    {note(32, 36, 2), note(0, 40, 2), note(16, 43, 2)},
                    {note(0, 72, 3), command(63, 8, 0x3C4)}};
    PatternDesc second;
    second.tracks = {{}, {note(1, 62, 1)}, {}};
    song.patterns = {first, second};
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

inline size_t treeSize(const NodeDesc& node) {
    size_t size = 2 + 4 * node.block.size();
    for (const NodeDesc& child : node.children) size += treeSize(child);
    return size;
}

inline Layout layoutOf(const SongDesc& song) {
    Layout layout{};
    layout.instruments = 12;
    size_t at = layout.instruments + 8;
    for (const InstrumentDesc& instrument : song.instruments) at += 68 + treeSize(instrument.tree);
    layout.channels = at;
    layout.buses = at + 4 + 32 * 16;
    at = layout.buses + 8;
    for (const auto& bus : song.buses) at += 77 * bus.size() + 5;
    layout.patterns = at;
    at += 8;
    for (const PatternDesc& pattern : song.patterns) {
        at += 4;
        for (const auto& track : pattern.tracks) {
            for (const CellDesc& cell : track) at += cell.command == 1 ? 4 : cell.command >= 3 ? 6 : 2;
            at += 1;
        }
    }
    layout.orders = at;
    layout.end = at + 8 + 4 * song.orders.size();
    return layout;
}

// Offset of instrument i's first node record.
inline size_t treeOffset(const SongDesc& song, size_t i) {
    size_t at = 20;
    for (size_t k = 0; k < i; ++k) at += 68 + treeSize(song.instruments[k].tree);
    return at + 68;
}

inline void putInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The stream of `song` with its pattern section replaced by what `writePatterns` writes (tag
// included), for track layouts the writer cannot express.
inline std::vector<uint8_t> withPatternSection(const SongDesc& song,
                                               const std::function<void(StreamWriter&)>& writePatterns) {
    std::vector<uint8_t> bytes = writeSongStream(song);
    const Layout layout = layoutOf(song);
    std::vector<uint8_t> result(bytes.begin(), bytes.begin() + static_cast<long>(layout.patterns));
    StreamWriter patterns;
    writePatterns(patterns);
    result.insert(result.end(), patterns.bytes().begin(), patterns.bytes().end());
    result.insert(result.end(), bytes.begin() + static_cast<long>(layout.orders), bytes.end());
    return result;
}

}  // namespace stream_fixtures
