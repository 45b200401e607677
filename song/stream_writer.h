// Writes song streams: a little-endian byte writer and a plain description of a whole song.
//
// The description mirrors the stream one to one (nothing is checked or derived), so tests can
// also write streams that the loader must refuse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"

class StreamWriter {
public:
    void byte(uint8_t value) { bytes_.push_back(value); }
    void int32(int32_t value);
    void float32(float value);
    void tag(const char (&text)[5]);  // four characters, no terminator written
    void envelope(const Envelope& envelope);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// One node record and its subtrees, in stream order. `block` holds the parameter block as the
// stream stores it (generators: octave, semitone, fine, amplitude, frequency, phase).
struct NodeDesc {
    NodeType type = NodeType::Terminal;
    uint8_t flags = 0;
    std::vector<float> block;
    std::vector<NodeDesc> children;  // written after the record, in order
};

struct InstrumentDesc {
    Envelope amp{-1, 1.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f};
    Envelope filter{-1, 0.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 0.0f, 0.0f};
    NodeDesc tree;
    // Without a tree the "CHAN" tag follows this record's "DAG " tag: the instrument list ends
    // here, so only the last instrument written may lack one.
    bool hasTree = true;
};

struct ChannelDesc {
    float volume = 0.0f;
    float pan = 0.5f;
    float sendAmount = 0.0f;
    int32_t sendBus = -1;
};

struct UnitDesc {
    EffectType type{};
    float gain = 1.0f;
    float pan = 0.5f;
    std::array<float, kEffectParamCount> params{};
};

// A cell record: row, command, then note and instrument (command 1), then param (command >= 3).
struct CellDesc {
    uint8_t row = 0;
    RowCommand command = RowCommand::None;
    uint8_t note = 255;
    uint8_t instrument = 0;
    int32_t param = 0;
};

// True when the cell's test byte (the instrument of a note, otherwise the command) is 255: the
// track ends after it, and no end byte is written.
inline bool endsTrack(const CellDesc& cell) {
    return (cell.command == RowCommand::NoteOn ? cell.instrument : static_cast<int32_t>(cell.command)) == 255;
}

struct PatternDesc {
    std::vector<std::vector<CellDesc>> tracks;  // each ended by its 255 end byte or its last cell
};

struct SongDesc {
    int32_t bpm = 120;
    int32_t speed = 4;
    int32_t instrumentCount = -1;  // the stored count; -1: the number of instruments listed
    std::vector<InstrumentDesc> instruments;
    std::array<ChannelDesc, kChannelCount> channels{};
    int32_t sendBusCount = 0;
    std::array<std::vector<UnitDesc>, kBusCount> buses{};
    std::vector<PatternDesc> patterns;
    std::vector<int32_t> orders;
};

void writeNodeTree(StreamWriter& out, const NodeDesc& node);
void writeCell(StreamWriter& out, const CellDesc& cell);
std::vector<uint8_t> writeSongStream(const SongDesc& song);
