/*
 * Builds a Song from a song stream in a fixed section order (header, instruments with their node
 * trees, channels, effect buses, patterns, order list) and stops at the first field that breaks a
 * rule, recording its offset, section and place through StreamReader::fail. The memory the song
 * will take is counted as each part is read, against kSongMemoryBudget. Effect units are only
 * recorded while reading and are built once the order list has passed, so allocation comes last.
 * Memos and note recordings are then handed out, and the tempo and play state set. loadSong either
 * keeps no reason (terse build) or fills a LoadError.
 */
#include "song/loader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/float_text.h"
#include "effects/bus.h"
#include "effects/effect_types.h"
#include "nodes/build_node.h"
#include "nodes/node_types.h"
#include "song/eval_order.h"
#include "song/stream_reader.h"

namespace {

// Ends a track's cell list, marks a retrigger in a note cell, and ends the track when it is a
// cell's test byte.
constexpr uint8_t kEndByte = 255;
// Node types are valid from 1 to this, while effect types start at 0.
constexpr int kMaxNodeType = kNodeTypeCount - 1;
constexpr int kMaxEffectType = kEffectTypeCount - 1;
constexpr int kMaxRow = kRowsPerPattern - 1;
constexpr int kMaxPatternNumber = kMaxPatterns - 1;
// Nodes, units and the song are allocated without exceptions; a failure is this refusal.
constexpr const char* kOutOfMemory = "out of memory while building the song";

// Every refusal reason below is formatted inside a function given to StreamReader::fail, which
// only a build that keeps texts calls (see stream_reader.h).

std::string str(int64_t value) { return std::to_string(value); }

// Always fits: "0x" plus two hex digits plus the terminator is 5 of the 8 chars, e.g. 3 gives
// "0x03".
std::string hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Seven fields in stream order, an int32 then six float32s. A short read is not checked here;
// readInstruments tests in.ok() after the DAG tag.
Envelope readEnvelope(StreamReader& in) {
    Envelope envelope;
    envelope.state = in.int32();
    envelope.level = in.float32();
    envelope.attackRate = in.float32();
    envelope.decayRate = in.float32();
    envelope.releaseRate = in.float32();
    envelope.peak = in.float32();
    envelope.sustain = in.float32();
    return envelope;
}

// Counts the memory the song takes as it is built; refuses what would go over the budget.
// where() gives the start of the message ("instrument 3: ").
template <typename Where>
bool charge(StreamReader& in, size_t& used, size_t bytes, size_t offset, const Where& where) {
    // `used` grows even when the charge is refused. Example: 255 MiB used plus a 4 MiB unit gives
    // 259 MiB, above 256, so the refusal reports 259 (used >> 20 truncates).
    used += bytes;
    if (used <= kSongMemoryBudget) return true;
    return in.fail(offset, [&] {
        return where() + "the song would take " + str(static_cast<int64_t>(used >> 20)) +
               " MiB of memory so far, above the " + str(kSongMemoryBudget >> 20) + " MiB a song may take";
    });
}

// State shared by one tree's recursive reads: nodeCount numbers nodes in the order they are read
// and caps the tree, and `memory` is the song's running total.
struct TreeContext {
    StreamReader& in;
    Instrument& instrument;
    int instrumentIndex;
    size_t& memory;
    int nodeCount = 0;

    std::string where() const { return "instrument " + str(instrumentIndex) + ": "; }
};

// One node record and, recursively, its announced subtrees (inputA's first). Returns nullptr
// after recording the reason; a partly built subtree is freed on the way out, also when an
// allocation fails.
NodeTreePtr readNodeTree(TreeContext& tree) {
    StreamReader& in = tree.in;
    // The node's index is its count before this record, so the root is node 0 and refusals name
    // the node being read.
    in.place().node = tree.nodeCount;
    in.place().param = -1;
    const size_t typeOffset = in.position();
    const uint8_t typeByte = in.byte();
    const uint8_t flags = in.byte();
    if (!in.ok()) return nullptr;
    if (typeByte == 0 || typeByte > kMaxNodeType) {
        in.fail(typeOffset,
                [&] { return tree.where() + "node type " + str(typeByte) + " is outside 1.." + str(kMaxNodeType); });
        return nullptr;
    }
    const auto type = static_cast<NodeType>(typeByte);
    const NodeTypeInfo& info = nodeTypeInfo(type);
    if (info.process == nullptr) {
        in.fail(typeOffset, [&] { return tree.where() + "node type " + str(typeByte) + " has no behaviour"; });
        return nullptr;
    }
    // Counted before any subtree is read, so the cap also bounds the recursion: a chain one node
    // too long is refused at its extra node.
    if (++tree.nodeCount > kMaxTreeNodes) {
        in.fail(typeOffset, [&] { return tree.where() + "tree has more than " + str(kMaxTreeNodes) + " nodes"; });
        return nullptr;
    }
    // Flags bit 0 announces an inputA subtree and bit 1 an inputB subtree. The message names the
    // first missing bit: flags 0x01 lacks bit 1, and flags 0x02 or 0x00 lack bit 0.
    if (info.requiredInputs == RequiredInputs::Both && (flags & 3) != 3) {
        in.fail(typeOffset + 1, [&] {
            return tree.where() + info.name + " node needs subtrees for both inputs (flags " + hex(flags) +
                   " lack bit " + ((flags & 1) == 0 ? "0" : "1") + ")";
        });
        return nullptr;
    }
    if (info.requiredInputs == RequiredInputs::InputA && (flags & 1) == 0) {
        in.fail(typeOffset + 1, [&] {
            return tree.where() + info.name + " node needs an input subtree (flags " + hex(flags) + " lack bit 0)";
        });
        return nullptr;
    }

    // Charged before the parameters are read or the node built, so an oversized tree is refused
    // before it allocates.
    if (!charge(in, tree.memory, nodeMemoryBytes(type), typeOffset, [&] { return tree.where(); })) return nullptr;
    const size_t blockOffset = in.position();
    // Parameters past nodeParamCount stay zero in what buildNode gets.
    float block[16] = {};
    const int paramCount = nodeParamCount(type);
    for (int i = 0; i < paramCount; ++i) block[i] = in.float32();
    if (!in.ok()) return nullptr;

    // From here the node is owned by `node`, so every early return below frees it.
    NodeTreePtr node(buildNode(type, flags, block, tree.instrument.terminals));
    if (!node) {
        in.fail(in.position(), [] { return kOutOfMemory; });
        return nullptr;
    }
    ParamProblem problem;
    if (info.check != nullptr && !info.check(*node, problem)) {
        in.place().param = problem.index;
        // Points the offset at the failing float: parameter index 2 sits 8 bytes into the block.
        in.fail(blockOffset + 4 * problem.index, [&] { return tree.where() + problem.message; });
        return nullptr;
    }
    if ((flags & 1) != 0) {
        NodeTreePtr child = readNodeTree(tree);
        if (!child) return nullptr;
        // inputA is attached before inputB is read, so a failure in the B subtree leaves A owned
        // by this node and freed with it.
        node->inputA = child.release();
    }
    if ((flags & 2) != 0) {
        NodeTreePtr child = readNodeTree(tree);
        if (!child) return nullptr;
        node->inputB = child.release();
    }
    return node;
}

// A stream of at least 4 bytes that starts with another tag gets a message quoting its first
// bytes; a shorter one is left to in.tag.
bool readHeader(StreamReader& in, Song& song) {
    in.setSection("SYNP");
    if (in.remaining() >= 4 && !in.peekTag("SYNP")) {
        return in.fail(0, [&] { return "not a song stream: it starts with '" + in.upcoming(4) + "', not 'SYNP'"; });
    }
    if (!in.tag("SYNP")) return false;
    const size_t bpmOffset = in.position();
    const int32_t bpm = in.int32();
    const size_t speedOffset = in.position();
    const int32_t speed = in.int32();
    if (!in.ok()) return false;
    // Speed is checked first, so the bpm / speed division below never divides by zero. Example:
    // bpm 125, speed 6 gives the integer quotient 20.
    if (speed < 1) return in.fail(speedOffset, [&] { return "speed " + str(speed) + " is below 1"; });
    if (bpm < speed) return in.fail(bpmOffset, [&] { return "bpm " + str(bpm) + " is below speed " + str(speed); });
    if (bpm / speed > kMaxTempoQuotient) {
        return in.fail(bpmOffset,
                       [&] { return "bpm / speed = " + str(bpm / speed) + " is above " + str(kMaxTempoQuotient); });
    }
    song.bpm = bpm;
    song.speed = speed;
    return true;
}

bool readInstruments(StreamReader& in, Song& song, size_t& memory) {
    in.setSection("INST");
    if (!in.tag("INST")) return false;
    const size_t countOffset = in.position();
    const int32_t count = in.int32();
    if (!in.ok()) return false;
    // Only the upper bound is checked; the loop below runs no times for zero or below.
    if (count > kMaxInstruments) {
        return in.fail(countOffset,
                       [&] { return "instrument count " + str(count) + " is above " + str(kMaxInstruments); });
    }
    song.instrumentCount = count;  // a negative count means none, as zero does
    for (int i = 0; i < count; ++i) {
        Instrument& instrument = song.instruments[i];
        in.place().instrument = i;
        if (!in.tag("AMP ")) return false;
        instrument.ampEnvelope = readEnvelope(in);
        if (!in.tag("FILT")) return false;
        instrument.filterEnvelope = readEnvelope(in);
        if (!in.tag("DAG ")) return false;
        if (!in.ok()) return false;
        // An early channel tag ends the list; this instrument keeps its envelopes, no tree.
        if (in.peekTag("CHAN")) break;

        const size_t treeOffset = in.position();
        // A context per instrument, so nodeCount and the kMaxTreeNodes limit start again for each
        // tree.
        TreeContext tree{in, instrument, i, memory};
        NodeTreePtr root = readNodeTree(tree);
        if (!root) return false;
        instrument.root = root.release();  // owned by the song from here, freed with it on any refusal
        // The root is already owned by the instrument, so this refusal still frees the whole tree
        // with the song.
        if (!buildEvalOrder(instrument)) {
            return in.fail(treeOffset,
                           [&] { return tree.where() + "evaluation would not start at the note-phase terminal"; });
        }
    }
    return true;
}

// A fixed kChannelCount channel records follow the tag with no count; each send bus must lie in
// -1..kMasterBus.
bool readChannels(StreamReader& in, Song& song) {
    in.setSection("CHAN");
    if (!in.tag("CHAN")) return false;
    for (int c = 0; c < kChannelCount; ++c) {
        Channel& channel = song.channels[c];
        in.place().channel = c;
        channel.volume = in.float32();
        channel.pan = in.float32();
        channel.sendAmount = in.float32();
        const size_t busOffset = in.position();
        channel.sendBus = in.int32();
        if (!in.ok()) return false;
        if (channel.sendBus < -1 || channel.sendBus > kMasterBus) {
            return in.fail(busOffset, [&] {
                return "channel " + str(c) + ": send bus " + str(channel.sendBus) + " is outside -1..8";
            });
        }
    }
    return true;
}

// An effect unit as the stream gives it. Units (each about 4 MiB of cleared sample regions) are
// built only once the whole stream has been read, so that a damaged or cut stream is refused
// without taking and clearing megabytes first.
struct UnitRecord {
    int bus;
    EffectType type;
    float gain;
    float pan;
    float params[kEffectParamCount];
};

// The units read so far: a fixed list, since each bus holds at most kMaxUnitsPerBus.
struct UnitRecords {
    UnitRecord records[kBusCount * kMaxUnitsPerBus];
    int count = 0;
};

// Reads one bus's chain of FILT-tagged unit records up to the kEffectChainEnd type byte. Only the
// master bus must hold at least one unit, and a mustBeFirst type only as unit 0.
bool readBus(StreamReader& in, int bus, size_t& memory, UnitRecords& units) {
    auto where = [&] { return "bus " + str(bus) + ": "; };
    in.place().bus = bus;
    int unitCount = 0;
    for (;;) {
        in.place().unit = unitCount;
        in.place().param = -1;
        const size_t recordOffset = in.position();
        if (!in.tag("FILT")) return false;
        const size_t typeOffset = in.position();
        const uint8_t type = in.byte();
        if (!in.ok()) return false;
        if (type == kEffectChainEnd) {
            if (bus == kMasterBus && unitCount == 0) {
                return in.fail(typeOffset, [] { return "the master bus (bus 8) has no unit"; });
            }
            return true;
        }
        if (type > kMaxEffectType) {
            return in.fail(typeOffset, [&] {
                return where() + "effect type " + str(type) + " is outside 0.." + str(kMaxEffectType);
            });
        }
        const EffectTypeInfo& info = effectTypeInfo(static_cast<EffectType>(type));
        if (info.process == nullptr) {
            return in.fail(typeOffset, [&] { return where() + "effect type " + str(type) + " has no effect"; });
        }
        if (info.mustBeFirst && unitCount > 0) {
            return in.fail(typeOffset,
                           [&] { return where() + "a " + info.name + " must be the first unit of its bus"; });
        }
        // Checked before the record is read or stored, so units.records never takes more than
        // kMaxUnitsPerBus per bus. The offset is the record's FILT tag.
        if (++unitCount > kMaxUnitsPerBus) {
            return in.fail(recordOffset, [&] { return where() + "more than " + str(kMaxUnitsPerBus) + " units"; });
        }
        // Parameters start zeroed before all kEffectParamCount are read.
        UnitRecord record{bus, static_cast<EffectType>(type), 0.0f, 0.0f, {}};
        record.gain = in.float32();
        record.pan = in.float32();
        const size_t paramsOffset = in.position();
        for (float& value : record.params) value = in.float32();
        if (!in.ok()) return false;
        ParamProblem problem;
        if (info.check != nullptr && !info.check(record.params, problem)) {
            in.place().param = problem.index;
            return in.fail(paramsOffset + 4 * problem.index, [&] { return where() + problem.message; });
        }

        // Charged now, though built later, so the budget refuses a stream before any unit's memory
        // is taken.
        if (!charge(in, memory, kEffectUnitBytes, typeOffset, where)) return false;
        units.records[units.count++] = record;  // room for it: the bus has at most kMaxUnitsPerBus
    }
}

// The count is checked and stored, but the loop reads a unit chain for every one of kBusCount
// buses whatever it says.
bool readBuses(StreamReader& in, Song& song, size_t& memory, UnitRecords& units) {
    in.setSection("SFX ");
    if (!in.tag("SFX ")) return false;
    const size_t countOffset = in.position();
    const int32_t count = in.int32();
    if (!in.ok()) return false;
    if (count < 0 || count > kMaxSendBuses) {
        return in.fail(countOffset, [&] { return "send-bus count " + str(count) + " is outside 0..8"; });
    }
    song.sendBusCount = count;
    for (int bus = 0; bus < kBusCount; ++bus) {
        if (!readBus(in, bus, memory, units)) return false;
    }
    return true;
}

// False, with the refusal in `in`, when memory runs out.
bool buildUnits(StreamReader& in, const UnitRecords& units, Song& song) {
    // Units are built in stream order, so each bus gets its units in the order they were read.
    for (int i = 0; i < units.count; ++i) {
        const UnitRecord& record = units.records[i];
        std::unique_ptr<EffectUnit> unit = createEffectUnit(record.type);
        if (!unit) return in.fail(in.position(), [] { return kOutOfMemory; });
        unit->gain = record.gain;
        unit->pan = record.pan;
        std::copy(std::begin(record.params), std::end(record.params), unit->params);
        appendEffectUnit(song.buses[record.bus], std::move(unit));
    }
    return true;
}

// Cell records until the row end byte or a cell whose test byte is 255.
bool readTrack(StreamReader& in, Pattern& pattern, int patternIndex, int track) {
    // A track's cell records: row byte, command byte, for NoteOn a note and an instrument byte,
    // then an int32 when hasParam says so.
    auto where = [&] { return "pattern " + str(patternIndex) + ", track " + str(track) + ": "; };
    in.place().track = track;
    for (;;) {
        const size_t rowOffset = in.position();
        const uint8_t row = in.byte();
        // Set before the ok() check, so a read that ran short still reports the row byte it got.
        in.place().row = row;
        if (!in.ok()) return false;
        if (row == kEndByte) return true;
        if (row > kMaxRow) {
            return in.fail(rowOffset, [&] { return where() + "row byte " + str(row) + " is outside 0..63"; });
        }

        // A row may come more than once; the later record overwrites the cell.
        PatternCell& cell = pattern.cells[track][row];
        const uint8_t commandByte = in.byte();
        const auto command = static_cast<RowCommand>(commandByte);
        // The track ends after a cell whose test byte is 255: the command byte for most commands,
        // the instrument byte for NoteOn. Since a real note's instrument must be below
        // kMaxInstruments, only a retrigger (note 255) with instrument 255 can end the track this
        // way, and its cell is still stored.
        uint8_t testByte = commandByte;
        cell.command = command;
        if (command == RowCommand::NoteOn) {
            const uint8_t note = in.byte();
            const size_t instrumentOffset = in.position();
            const uint8_t instrument = in.byte();
            if (!in.ok()) return false;
            // A note picks an instrument slot; a retrigger (note 255) does not.
            if (note != kEndByte && instrument >= kMaxInstruments) {
                return in.fail(instrumentOffset, [&] {
                    return where() + "row " + str(row) + ": note instrument " + str(instrument) + " is outside 0..63";
                });
            }
            cell.note = note == kEndByte ? -1 : note;
            cell.instrument = instrument;
            testByte = instrument;
        }
        // Read before the end test, so a cell that ends the track keeps its parameter.
        if (hasParam(command)) cell.param = in.int32();
        if (!in.ok()) return false;
        if (testByte == kEndByte) return true;
    }
}

bool readPatterns(StreamReader& in, Song& song) {
    in.setSection("PAT ");
    if (!in.tag("PAT ")) return false;
    const size_t countOffset = in.position();
    const int32_t count = in.int32();
    if (!in.ok()) return false;
    if (count > kMaxPatterns) {
        return in.fail(countOffset, [&] { return "pattern count " + str(count) + " is above " + str(kMaxPatterns); });
    }
    song.patternCount = count;  // a negative count means none
    for (int k = 0; k < count; ++k) {
        Pattern& pattern = song.patterns[k];
        // The place is cleared per pattern so no track or row from the previous pattern shows in a
        // refusal.
        in.place() = LoadPlace{};
        in.place().pattern = k;
        const size_t trackCountOffset = in.position();
        pattern.trackCount = in.int32();
        if (!in.ok()) return false;
        if (pattern.trackCount > kTrackCount) {
            return in.fail(trackCountOffset, [&] {
                return "pattern " + str(k) + ": track count " + str(pattern.trackCount) + " is above " +
                       str(kTrackCount);
            });
        }
        // A negative track count reads no tracks.
        for (int t = 0; t < pattern.trackCount; ++t) {
            if (!readTrack(in, pattern, k, t)) return false;
        }
    }
    return true;
}

// Order entries are only checked against 0..kMaxPatternNumber, not against patternCount. This is
// the last section: any byte left after it is refused.
bool readOrders(StreamReader& in, Song& song) {
    in.setSection("PORD");
    if (!in.tag("PORD")) return false;
    const size_t countOffset = in.position();
    const int32_t count = in.int32();
    if (!in.ok()) return false;
    if (count < 1 || count > kMaxOrders) {
        return in.fail(countOffset, [&] { return "order count " + str(count) + " is outside 1..128"; });
    }
    for (int i = 0; i < count; ++i) {
        in.place().order = i;
        const size_t entryOffset = in.position();
        const int32_t pattern = in.int32();
        if (!in.ok()) return false;
        if (pattern < 0 || pattern > kMaxPatternNumber) {
            return in.fail(entryOffset,
                           [&] { return "order entry " + str(i) + ": pattern " + str(pattern) + " is outside 0..63"; });
        }
        song.orders[i] = pattern;
    }
    // Set only after every entry passed, so a refused list leaves the earlier count.
    song.orderCount = count;
    if (in.remaining() > 0) {
        return in.fail(in.position(),
                       [&] { return str(static_cast<int64_t>(in.remaining())) + " bytes follow the order list"; });
    }
    return true;
}

bool readSong(StreamReader& in, Song& song) {
    // The budget starts with the song record itself before any instrument is charged.
    size_t memory = songMemoryBytes(song);  // the record and its terminals
    UnitRecords units;
    // The && chain keeps the stream's section order and stops at the first refusal. Units are
    // built only after the whole stream is read. A false from the memo or recording pass becomes
    // an out-of-memory refusal through in.fail.
    return readHeader(in, song) && readInstruments(in, song, memory) && readChannels(in, song) &&
           readBuses(in, song, memory, units) && readPatterns(in, song) && readOrders(in, song) &&
           buildUnits(in, units, song) &&
           ((giveTimedMemos(song, memory, kSongMemoryBudget) && giveNoteRecordings(song, memory, kSongMemoryBudget)) ||
            in.fail(in.position(), [] { return kOutOfMemory; }));
}

// The song, or nullptr with the reason in `in`.
SongPtr buildSong(StreamReader& in) {
    // createSong can fail without throwing.
    SongPtr song = createSong();
    if (!song) {
        in.fail(in.position(), [] { return kOutOfMemory; });
        return nullptr;
    }
    // On refusal the partial song goes with its unique_ptr, every node and unit once.
    if (!readSong(in, *song)) return nullptr;
    // Tempo and play state are set only for a fully read song.
    setTempo(song->bpm, song->speed, *song);
    resetPlayState(*song);
    return song;
}

}  // namespace

// The terse build reads with no try block. The other build keeps a LoadError it then drops.
SongPtr loadSong(const uint8_t* data, size_t length) {
#ifdef TRELLIS_TERSE
    StreamReader in(data, length);
    return buildSong(in);
#else
    LoadError error;
    return loadSong(data, length, error);
#endif
}

#ifndef TRELLIS_TERSE
// A successful load clears `error`; a refusal copies the reason StreamReader kept.
SongPtr loadSong(const uint8_t* data, size_t length, LoadError& error) {
    StreamReader in(data, length);
    try {
        SongPtr song = buildSong(in);
        if (song) {
            error = {};
        } else {
            error = {in.errorSection(), in.errorOffset(), in.errorMessage(), in.errorPlace()};
        }
        return song;
    } catch (const std::bad_alloc&) {
        // The nodes, units and the song itself are allocated without exceptions; only the text
        // of a refusal can run out of memory here. A refusal all the same, not a crash.
        error = {in.section(), in.position(), kOutOfMemory, in.place()};
        return nullptr;
    }
}
#endif
