// The song text of a loaded song. Everything that the song holds is written out, so that the
// compiled text loads to the same song; what loading derives (tuned frequencies, the Adsr
// rates) is left to loading again, and values equal to their defaults are left out.
#include <algorithm>
#include <string>
#include <vector>

#include "core/float_math.h"
#include "effects/effect_types.h"
#include "nodes/node_types.h"
#include "songtext/song_text.h"
#include "songtext/text_words.h"

namespace songtext {

namespace {

// Generator blocks store the tuning first: octave, semitone, fine, amplitude, frequency, phase.
constexpr int kGeneratorSlot[] = {3, 4, 5, 0, 1, 2};

// Compares the two values through floatBits rather than with ==. Every "left out because it equals
// the default" test below goes through it, so a value is written whenever its floatBits differ
// from the default's.
bool sameBits(float a, float b) { return floatBits(a) == floatBits(b); }


// Builds the whole song text in out_, one section after another, in the order text() calls them.
// writeInstruments sets listedInstruments_, which instrumentRef reads while writePatterns formats
// cells, so instruments must be written before patterns.
class Decompiler {
public:
    // Only references are kept, so the song and the names must outlive this object.
    Decompiler(const Song& song, const SongNames& names) : song_(song), names_(names) {}

    // Writes the header lines and then each section. Each section appends to out_, and the
    // finished string is returned.
    std::string text() {
        out_ += "# song text written by trellis decompile\n";
        out_ += "bpm " + std::to_string(song_.bpm) + "\n";
        out_ += "speed " + std::to_string(song_.speed) + "\n";
        // A song with no send buses writes no sendBuses line.
        if (song_.sendBusCount != 0) out_ += "sendBuses " + std::to_string(song_.sendBusCount) + "\n";
        writeInstruments();
        writeChannels();
        writeBuses();
        writePatterns();
        writeOrders();
        return out_;
    }

private:
    void writeInstruments() {
        // A negative instrumentCount is treated as zero instruments.
        const int count = std::max(0, song_.instrumentCount);
        // The list ends early at an instrument without a tree; the count may name more.
        listedInstruments_ = count;
        // For example, with count 5 and instrument 2 having no root, listedInstruments_ becomes 3.
        // Instruments 0 to 2 are written, 3 and 4 are not, and the line below adds
        // "instrumentCount 5" so the count survives.
        for (int k = 0; k < count; ++k) {
            if (song_.instruments[k].root == nullptr) {
                listedInstruments_ = k + 1;
                break;
            }
        }
        if (listedInstruments_ < count) out_ += "instrumentCount " + std::to_string(count) + "\n";
        for (int k = 0; k < listedInstruments_; ++k) {
            const Instrument& instrument = song_.instruments[k];
            out_ += "\ninstrument " + instrumentName(k) + "\n";
            writeEnvelope("amp", instrument.ampEnvelope, kDefaultAmpEnvelope);
            writeEnvelope("filter", instrument.filterEnvelope, kDefaultFilterEnvelope);
            // Only the last listed instrument can lack a root; it still gets its envelope lines.
            if (instrument.root != nullptr) writeNode(*instrument.root, 1, "");
        }
    }

    // kEnvelopeKeys pairs each key word with a member pointer, so every float field is compared to
    // the default the same way. No line is written when every field and the state match the
    // defaults.
    void writeEnvelope(const char* word, const Envelope& envelope, const Envelope& defaults) {
        std::string line;
        for (const EnvelopeKey& key : kEnvelopeKeys) {
            if (!sameBits(envelope.*key.field, defaults.*key.field)) {
                line += std::string(" ") + key.key + " " + floatWord(envelope.*key.field);
            }
        }
        if (envelope.state != defaults.state) line += std::string(" ") + kEnvelopeStateKey + " " + std::to_string(envelope.state);
        if (!line.empty()) out_ += std::string("  ") + word + line + "\n";
    }

    // Null inputs and Terminal nodes are not written as children.
    static bool isSubtree(const Node* node) { return node != nullptr && node->type != NodeType::Terminal; }

    // Writes one line per node, indented two spaces per depth, then recurses into its subtrees one
    // depth deeper. label is placed before the type name.
    void writeNode(const Node& node, int depth, const char* label) {
        const NodeTypeInfo& info = nodeTypeInfo(node.type);
        std::string line(2 * depth, ' ');
        line += label;
        line += info.name;
        const int count = nodeParamCount(node.type);
        for (int position = 0; position < count; ++position) {
            // For generators the text order differs from storage: position 0 reads params[3] and
            // position 3 reads params[0], following kGeneratorSlot.
            const int slot = info.group == NodeGroup::Generator ? kGeneratorSlot[position] : position;
            const float value = node.params[slot];
            const NodeParamInfo* param = nullptr;
            // If two entries share a position, the last one found names the value.
            for (const NodeParamInfo& candidate : info.params) {
                if (candidate.position == position) param = &candidate;
            }
            // Derived values are skipped because loading computes them again.
            if (param != nullptr && param->derived) continue;
            // A zero is left out for every parameter, named or not.
            if (sameBits(value, 0.0f)) continue;
            // A position with no name entry is written as p followed by the position, e.g. "p4".
            line += " " + (param != nullptr ? std::string(param->name) : "p" + std::to_string(position)) + " " +
                    floatWord(value);
        }
        // The unipolar flag is written only for nodes in the LFO group.
        if (info.group == NodeGroup::Lfo && node.unipolar != 0) line += std::string(" ") + kUnipolarWord;
        out_ += line + "\n";

        // Only A: no label. Only B: "B ". Both: "A " then "B ".
        const bool hasA = isSubtree(node.inputA);
        const bool hasB = isSubtree(node.inputB);
        // A lone input A needs no label; otherwise both are named.
        if (hasA) writeNode(*node.inputA, depth + 1, hasB ? "A " : "");
        if (hasB) writeNode(*node.inputB, depth + 1, "B ");
    }

    void writeChannels() {
        // A default-constructed Channel supplies the default values. Channels equal to it in every
        // field are skipped entirely.
        const Channel defaults;
        bool first = true;
        for (int c = 0; c < kChannelCount; ++c) {
            const Channel& channel = song_.channels[c];
            std::string line;
            if (!sameBits(channel.volume, defaults.volume)) line += " volume " + floatWord(channel.volume);
            if (!sameBits(channel.pan, defaults.pan)) line += " pan " + floatWord(channel.pan);
            if (!sameBits(channel.sendAmount, defaults.sendAmount)) line += " send " + floatWord(channel.sendAmount);
            if (channel.sendBus != defaults.sendBus) line += " bus " + busWord(channel.sendBus);
            if (line.empty()) continue;
            // A single blank line goes before the first written channel. No channel section
            // appears when all channels match the defaults.
            if (first) out_ += "\n";
            first = false;
            out_ += "channel " + std::to_string(c) + line + "\n";
        }
    }

    // A bus of -1 and the master bus get their own words; any other bus is written as its number.
    static std::string busWord(int32_t bus) {
        if (bus == -1) return kNoBusWord;
        if (bus == kMasterBus) return kMasterBusWord;
        return std::to_string(bus);
    }

    void writeBuses() {
        for (int bus = 0; bus < kBusCount; ++bus) {
            // Buses with no effect chain are not written.
            if (!song_.buses[bus]) continue;
            out_ += "\nbus " + (bus == kMasterBus ? std::string(kMasterBusWord) : std::to_string(bus)) + "\n";
            // Walks the bus's effect chain through next, writing one indented line per unit.
            for (const EffectUnit* unit = song_.buses[bus].get(); unit != nullptr; unit = unit->next.get()) {
                const EffectTypeInfo& info = effectTypeInfo(unit->type);
                std::string line = std::string("  ") + info.name;
                // Gain 1 and pan 0.5 count as defaults and are left out.
                if (!sameBits(unit->gain, 1.0f)) line += " gain " + floatWord(unit->gain);
                if (!sameBits(unit->pan, 0.5f)) line += " pan " + floatWord(unit->pan);
                for (int index = 0; index < kEffectParamCount; ++index) {
                    if (sameBits(unit->params[index], 0.0f)) continue;
                    const EffectParamInfo* param = nullptr;
                    for (const EffectParamInfo& candidate : info.params) {
                        if (candidate.index == index) param = &candidate;
                    }
                    line += " " + (param != nullptr ? std::string(param->name) : "p" + std::to_string(index)) + " " +
                            floatWord(unit->params[index]);
                }
                out_ += line + "\n";
            }
        }
    }

    // Instruments past the listed ones have no instrument section, so they are referred to by
    // index, e.g. "@7".
    std::string instrumentRef(int index) const {
        return index < listedInstruments_ ? instrumentName(index) : "@" + std::to_string(index);
    }

    // The records that rebuild a cell as loading left it: a note record and a parameter record
    // first where a later record of another command keeps their fields.
    std::string cellText(const PatternCell& cell) const {
        std::vector<std::string> events;
        const auto command = static_cast<int32_t>(cell.command);
        // A negative note writes the retrigger word, followed by the instrument only when it is
        // nonzero. For example, note -1 with instrument 3 gives the retrigger word and instrument
        // 3's name.
        auto noteEvent = [&] {
            if (cell.note < 0) {
                return cell.instrument == 0 ? std::string(kRetriggerWord)
                                            : std::string(kRetriggerWord) + " " + instrumentRef(cell.instrument);
            }
            return noteName(cell.note) + " " + instrumentRef(cell.instrument);
        };
        const bool paramCarried = hasParam(cell.command);
        // A parameter that the command does not carry is written as raw command 3 with that value.
        if (cell.param != 0 && !paramCarried) {
            events.push_back(std::string(kRawCommandWord) + " 3:" + std::to_string(cell.param));
        }
        if (cell.command == RowCommand::NoteOn) {
            events.push_back(noteEvent());
        } else {
            // Note -1 with instrument 0 is an empty note field and writes no note record.
            if (cell.note != -1 || cell.instrument != 0) events.push_back(noteEvent());
            if (cell.command == RowCommand::Release) {
                events.push_back(kReleaseWord);
            } else if (cell.command == RowCommand::None) {
                // A note or parameter record before this one is followed by raw command 0, so the
                // cell's command is written explicitly as None.
                if (!events.empty()) events.push_back(std::string(kRawCommandWord) + " 0");
            } else {
                const SlideWord* slide = nullptr;
                for (const SlideWord& candidate : kSlideWords) {
                    if (candidate.command == cell.command) slide = &candidate;
                }
                // The slide form is used only when the parameter fits in 10 bits. It shows bits 6
                // to 9, a slash, then bits 0 to 5. For example, 453 gives 7/5.
                if (slide != nullptr && (cell.param & ~0x3FF) == 0) {
                    events.push_back(std::string(slide->word) + " " + std::to_string((cell.param >> 6) & 15) + "/" +
                                     std::to_string(cell.param & 63));
                } else {
                    // For example, command 9 with a carried parameter of 20 gives the raw word
                    // with "9:20". A zero parameter writes just "9".
                    std::string raw = std::string(kRawCommandWord) + " " + std::to_string(command);
                    if (paramCarried && cell.param != 0) raw += ":" + std::to_string(cell.param);
                    events.push_back(raw);
                }
            }
        }
        // Two or more records get the stack word in front. A single record stands alone, and a
        // cell with no records gives an empty string.
        std::string text = events.size() > 1 ? kStackWord : "";
        for (const std::string& event : events) text += (text.empty() ? "" : " ") + event;
        return text;
    }

    void writePatterns() {
        // A negative pattern count writes no patterns. The track count is clamped to the range 0
        // to kTrackCount.
        const int count = std::max(0, song_.patternCount);
        for (int k = 0; k < count; ++k) {
            const Pattern& pattern = song_.patterns[k];
            const int tracks = std::clamp(pattern.trackCount, 0, kTrackCount);
            out_ += "\npattern " + patternName(k) + " tracks " + std::to_string(tracks) + "\n";
            // All cells are formatted first so each track's column width is known before any row
            // is written.
            std::vector<std::vector<std::string>> cells(kRowsPerPattern, std::vector<std::string>(tracks));
            // Widths start at 1, the size of the "." written for an empty cell.
            std::vector<size_t> width(tracks, 1);
            std::vector<bool> used(kRowsPerPattern, false);
            for (int row = 0; row < kRowsPerPattern; ++row) {
                for (int t = 0; t < tracks; ++t) {
                    // Pattern cells are stored track first, then row.
                    cells[row][t] = cellText(pattern.cells[t][row]);
                    if (cells[row][t].empty()) continue;
                    used[row] = true;
                    width[t] = std::max(width[t], cells[row][t].size());
                }
            }
            for (int row = 0; row < kRowsPerPattern; ++row) {
                // Rows where every cell is empty are left out.
                if (!used[row]) continue;
                // Row numbers below 10 get a leading zero, e.g. row 7 gives "  07".
                std::string line = row < 10 ? "  0" + std::to_string(row) : "  " + std::to_string(row);
                for (int t = 0; t < tracks; ++t) {
                    const std::string cell = cells[row][t].empty() ? "." : cells[row][t];
                    // Every column but the last is padded to its width. For example, an empty cell
                    // in a column of width 6 gets 5 spaces after its ".".
                    line += " | " + cell + (t + 1 < tracks ? std::string(width[t] - cell.size(), ' ') : "");
                }
                out_ += line + "\n";
            }
        }
    }

    void writeOrders() {
        const int patterns = std::max(0, song_.patternCount);
        std::string line;
        // Repeated entries are merged into runs. For example, orders 2, 2, 2, 0 with default names
        // give " pat2*3 pat0".
        for (int i = 0; i < song_.orderCount;) {
            const int32_t pattern = song_.orders[i];
            int run = 1;
            while (i + run < song_.orderCount && song_.orders[i + run] == pattern) ++run;
            // An order that points past the written patterns is written by index, e.g. "@12".
            line += " " + (pattern < patterns ? patternName(pattern) : "@" + std::to_string(pattern));
            if (run > 1) line += "*" + std::to_string(run);
            i += run;
        }
        // The order line is written even when there are no orders.
        out_ += "\norder" + line + "\n";
    }

    // When the names list is too short, the name falls back to inst followed by the index.
    std::string instrumentName(int index) const {
        return static_cast<size_t>(index) < names_.instruments.size() ? names_.instruments[index]
                                                                      : "inst" + std::to_string(index);
    }
    std::string patternName(int index) const {
        return static_cast<size_t>(index) < names_.patterns.size() ? names_.patterns[index]
                                                                   : "pat" + std::to_string(index);
    }

    const Song& song_;
    const SongNames& names_;
    std::string out_;
    // Holds how many instruments have their own section; writeInstruments sets it and
    // instrumentRef reads it.
    int listedInstruments_ = 0;
};

}  // namespace

}  // namespace songtext

std::string decompileSong(const Song& song, const SongNames& names) {
    return songtext::Decompiler(song, names).text();
}
