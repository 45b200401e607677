/*
 * Turns a SongDesc into a song stream, byte by byte and little-endian. writeSongStream writes the
 * sections in a fixed order: the "SYNP" header with the tempo, then instruments (two envelopes and
 * a node tree in preorder), channel mixes, effect buses, patterns as cell records per track, and
 * finally the order list. Nothing is checked on the way, so a description that breaks the format
 * comes out exactly as given.
 */
#include "song/stream_writer.h"

#include <cstring>

void StreamWriter::int32(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) byte(static_cast<uint8_t>(bits >> shift));
}

void StreamWriter::float32(float value) {
    int32_t bits;
    // The float's bits are copied unchanged and written as an int32, so 1.0f comes out as 00 00 80
    // 3F.
    std::memcpy(&bits, &value, sizeof bits);
    int32(bits);
}

void StreamWriter::tag(const char (&text)[5]) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(text[i]));
}

void StreamWriter::envelope(const Envelope& envelope) {
    int32(envelope.state);
    float32(envelope.level);
    float32(envelope.attackRate);
    float32(envelope.decayRate);
    float32(envelope.releaseRate);
    float32(envelope.peak);
    float32(envelope.sustain);
}

void writeNodeTree(StreamWriter& out, const NodeDesc& node) {
    out.byte(static_cast<uint8_t>(node.type));
    out.byte(node.flags);
    for (float value : node.block) out.float32(value);
    // Children follow their parent's record in order, giving the preorder that node numbering in
    // the stream relies on.
    for (const NodeDesc& child : node.children) writeNodeTree(out, child);
}

void writeCell(StreamWriter& out, const CellDesc& cell) {
    out.byte(cell.row);
    out.byte(static_cast<uint8_t>(cell.command));
    // A note and instrument are written only for NoteOn; a Release cell is just its row and
    // command bytes.
    if (cell.command == RowCommand::NoteOn) {
        out.byte(cell.note);
        out.byte(cell.instrument);
    }
    if (hasParam(cell.command)) out.int32(cell.param);
}

std::vector<uint8_t> writeSongStream(const SongDesc& song) {
    StreamWriter out;
    out.tag("SYNP");
    out.int32(song.bpm);
    out.int32(song.speed);

    out.tag("INST");
    // -1 stores the length of the list; any other count is stored as given, even one that does not
    // match.
    out.int32(song.instrumentCount >= 0 ? song.instrumentCount : static_cast<int32_t>(song.instruments.size()));
    for (const InstrumentDesc& instrument : song.instruments) {
        out.tag("AMP ");
        out.envelope(instrument.amp);
        out.tag("FILT");
        out.envelope(instrument.filter);
        out.tag("DAG ");
        if (instrument.hasTree) writeNodeTree(out, instrument.tree);
    }

    out.tag("CHAN");
    for (const ChannelDesc& channel : song.channels) {
        out.float32(channel.volume);
        out.float32(channel.pan);
        out.float32(channel.sendAmount);
        out.int32(channel.sendBus);
    }

    out.tag("SFX ");
    out.int32(song.sendBusCount);
    for (const auto& bus : song.buses) {
        for (const UnitDesc& unit : bus) {
            out.tag("FILT");
            out.byte(static_cast<uint8_t>(unit.type));
            out.float32(unit.gain);
            out.float32(unit.pan);
            for (float value : unit.params) out.float32(value);
        }
        // Each bus, including an empty one, ends with a "FILT" tag followed by the chain-end type
        // byte.
        out.tag("FILT");
        out.byte(kEffectChainEnd);
    }

    out.tag("PAT ");
    out.int32(static_cast<int32_t>(song.patterns.size()));
    for (const PatternDesc& pattern : song.patterns) {
        out.int32(static_cast<int32_t>(pattern.tracks.size()));
        for (const auto& track : pattern.tracks) {
            for (const CellDesc& cell : track) writeCell(out, cell);
            // The 255 end byte is left out when the last cell already ends the track, such as a
            // NoteOn whose instrument is 255.
            if (track.empty() || !endsTrack(track.back())) out.byte(255);
        }
    }

    out.tag("PORD");
    out.int32(static_cast<int32_t>(song.orders.size()));
    for (int32_t order : song.orders) out.int32(order);
    return out.take();
}
