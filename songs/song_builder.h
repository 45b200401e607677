// Small helpers for writing songs in code: node trees, tracks and cells.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "nodes/node.h"
#include "song/stream_writer.h"

namespace songs {

// A generator record: tuning first, as the stream stores it.
inline NodeDesc generator(NodeType type, float octave, float semitone, float fine, float amplitude,
                          float phase = 0.0f) {
    return NodeDesc{type, 0, {octave, semitone, fine, amplitude, 0.0f, phase}, {}};
}

// A generator whose phase is modulated by `modulator` (its second input).
inline NodeDesc modulated(NodeDesc carrier, NodeDesc modulator) {
    carrier.flags = 2;
    carrier.children = {std::move(modulator)};
    return carrier;
}

inline NodeDesc lfo(NodeType type, float amplitude, float rate, float phase = 0.0f) {
    return NodeDesc{type, 0, {amplitude, rate, phase}, {}};
}

inline NodeDesc combine(NodeType type, NodeDesc a, NodeDesc b) {
    return NodeDesc{type, 3, {}, {std::move(a), std::move(b)}};
}

// A processor over one input subtree; params beyond the list are 0.
inline NodeDesc processor(NodeType type, std::initializer_list<float> params, NodeDesc input) {
    std::vector<float> block(16, 0.0f);
    size_t i = 0;
    for (float value : params) block[i++] = value;
    return NodeDesc{type, 1, std::move(block), {std::move(input)}};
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

// Pattern cells. Rows are 0..63; `param` packs a length in rows and an amount 0..15.
inline CellDesc note(int row, int noteNumber, int instrument) {
    return CellDesc{static_cast<uint8_t>(row), 1, static_cast<uint8_t>(noteNumber), static_cast<uint8_t>(instrument), 0};
}
inline CellDesc release(int row) { return CellDesc{static_cast<uint8_t>(row), 2, 255, 0, 0}; }
inline CellDesc command(int row, int commandNumber, int amount, int lengthRows) {
    return CellDesc{static_cast<uint8_t>(row), static_cast<uint8_t>(commandNumber), 255, 0, (amount << 6) | lengthRows};
}

using Track = std::vector<CellDesc>;

}  // namespace songs
