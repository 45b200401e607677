// The vocabulary for writing songs in code: node trees, envelopes, effect units and pattern
// cells, as song descriptions that the stream writer turns into streams. The project's songs,
// the benchmark and the tests all build their songs with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "nodes/node.h"
#include "song/stream_writer.h"

namespace songs {

// A generator record: tuning first, as the stream stores it. The stored frequency is derived
// again at load for every type but SqrtSine.
inline NodeDesc generator(NodeType type, float octave = 3, float semitone = 0, float fine = 0, float amplitude = 1,
                          float phase = 0, float frequency = 0) {
    return NodeDesc{type, 0, {octave, semitone, fine, amplitude, frequency, phase}, {}};
}

// A generator whose phase is modulated by `modulator` (its second input).
inline NodeDesc modulated(NodeDesc carrier, NodeDesc modulator) {
    carrier.flags = 2;
    carrier.children = {std::move(modulator)};
    return carrier;
}

// A phase above 1 (100 + phase) makes the LFO unipolar.
inline NodeDesc lfo(NodeType type, float amplitude, float rate, float phase = 0.0f) {
    return NodeDesc{type, 0, {amplitude, rate, phase}, {}};
}

inline NodeDesc combine(NodeType type, NodeDesc a, NodeDesc b) {
    return NodeDesc{type, 3, {}, {std::move(a), std::move(b)}};
}

// A processor's sixteen parameters; those beyond the list are 0.
inline std::vector<float> params16(std::initializer_list<float> leading) {
    std::vector<float> block(16, 0.0f);
    std::copy(leading.begin(), leading.end(), block.begin());
    return block;
}

// A processor over one input subtree.
inline NodeDesc processor(NodeType type, std::initializer_list<float> params, NodeDesc input) {
    return NodeDesc{type, 1, params16(params), {std::move(input)}};
}

// A processor over an input subtree and a second subtree (a filter's cutoff modulation).
inline NodeDesc processor(NodeType type, std::initializer_list<float> params, NodeDesc input, NodeDesc second) {
    return NodeDesc{type, 3, params16(params), {std::move(input), std::move(second)}};
}

// Adsr lengths are in samples per unit of level; the stored reciprocals are recomputed at load.
inline NodeDesc adsr(float attack, float decay, float release, float peak, float sustain, NodeDesc input) {
    NodeDesc node = processor(NodeType::Adsr, {attack, decay, release, peak, sustain}, std::move(input));
    node.block[13] = 1.0f / attack;
    node.block[14] = 1.0f / decay;
    node.block[15] = 1.0f / release;
    return node;
}

inline Envelope envelope(float attackRate, float decayRate, float releaseRate, float peak, float sustain) {
    return Envelope{-1, 0.0f, attackRate, decayRate, releaseRate, peak, sustain};
}

// An effect unit; parameters beyond the list are 0.
inline UnitDesc effect(EffectType type, std::initializer_list<float> params = {}, float gain = 1.0f, float pan = 0.5f) {
    UnitDesc unit{type, gain, pan, {}};
    std::copy(params.begin(), params.end(), unit.params.begin());
    return unit;
}

// Pattern cells. Rows are 0..63.
inline CellDesc note(int row, int noteNumber, int instrument) {
    return CellDesc{static_cast<uint8_t>(row), RowCommand::NoteOn, static_cast<uint8_t>(noteNumber),
                    static_cast<uint8_t>(instrument), 0};
}
inline CellDesc retrigger(int row) { return CellDesc{static_cast<uint8_t>(row), RowCommand::NoteOn, 255, 0, 0}; }
inline CellDesc release(int row) { return CellDesc{static_cast<uint8_t>(row), RowCommand::Release, 255, 0, 0}; }
// A command with its parameter as the stream stores it.
inline CellDesc commandParam(int row, RowCommand command, int32_t param) {
    return CellDesc{static_cast<uint8_t>(row), command, 255, 0, param};
}
// A slide: an amount 0..15 over a length of 0..63 rows.
inline CellDesc command(int row, RowCommand command, int amount = 0, int lengthRows = 0) {
    return commandParam(row, command, (amount << 6) | lengthRows);
}

using Track = std::vector<CellDesc>;

}  // namespace songs
