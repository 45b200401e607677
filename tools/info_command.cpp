// trellis info: check a song stream and print a readable summary of what it holds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/float_text.h"
#include "effects/effect_types.h"
#include "nodes/node_types.h"
#include "song/loader.h"
#include "song/song.h"
#include "song/value_ranges.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/song_file.h"

namespace {

// %g prints each rate and level in its shortest form (0.5, 1e-05), and the label is left-aligned
// in 16 columns so the values of both envelopes line up.
void printEnvelope(const char* label, const Envelope& envelope) {
    std::printf("    %-16s attack rate %g, decay rate %g, release rate %g, peak %g, sustain %g\n", label,
                envelope.attackRate, envelope.decayRate, envelope.releaseRate, envelope.peak, envelope.sustain);
}

// "name value unit" for one parameter; a value derived at load is marked with "=".
void appendParam(std::string& text, const char* name, float value, const char* unit, bool derived) {
    // A comma goes only before the second and later parameters, so a list reads "rate 2 Hz, depth
    // = 0.5", with "=" marking a value derived at load.
    if (!text.empty()) text += ", ";
    text += name;
    text += derived ? " = " : " ";
    text += floatText(value);
    // An empty unit string adds nothing, not even the space.
    if (unit[0] != '\0') text += std::string(" ") + unit;
}

// The parameters that the node's behaviour reads, by name, as its type's row lists them.
std::string nodeParams(const Node& node) {
    std::string text;
    // Derived parameters are listed too, marked by appendParam, and each is read from the node's
    // slot for it.
    for (const NodeParamInfo& param : nodeTypeInfo(node.type).params) {
        appendParam(text, param.name, node.params[param.slot], param.unit, param.derived);
    }
    if (nodeGroup(node.type) == NodeGroup::Lfo) text += node.unipolar != 0 ? ", unipolar" : ", bipolar";
    return text;
}

// Counts nodes reached through both inputs; a terminal or a missing input counts 0, so a root
// whose A is a plain node and whose B is a terminal counts 2.
int countNodes(const Node* node) {
    if (node == nullptr || node->type == NodeType::Terminal) return 0;
    return 1 + countNodes(node->inputA) + countNodes(node->inputB);
}

// Depth-first, two spaces deeper per level, with "A " or "B " naming the input. Once `evaluated`
// is false it stays false for the whole subtree: a node with an inputCount of 1 shows its B
// subtree, and everything below it, as never evaluated.
void printTree(const Node* node, int depth, const char* role, bool evaluated) {
    if (node == nullptr || node->type == NodeType::Terminal) return;
    const std::string params = nodeParams(*node);
    // The type's name is followed by its numeric value in brackets.
    std::printf("    %*s%s%s [%d]%s%s%s\n", 2 * depth, "", role, nodeTypeName(node->type), static_cast<int>(node->type),
                params.empty() ? "" : ": ", params.c_str(), evaluated ? "" : "  (never evaluated)");
    printTree(node->inputA, depth + 1, "A ", evaluated);
    printTree(node->inputB, depth + 1, "B ", evaluated && node->inputCount > 1);
}

void printInstruments(const Song& song) {
    // A negative count prints as 0, and the loop below then does not run.
    std::printf("instruments: %d\n", song.instrumentCount > 0 ? song.instrumentCount : 0);
    for (int i = 0; i < song.instrumentCount; ++i) {
        const Instrument& instrument = song.instruments[i];
        std::printf("  instrument %d\n", i);
        printEnvelope("amp envelope", instrument.ampEnvelope);
        printEnvelope("filter envelope", instrument.filterEnvelope);
        // Both envelopes are printed before this check, so a silent instrument still shows them.
        if (instrument.root == nullptr) {
            std::printf("    no node tree (silent)\n");
            continue;
        }
        std::printf("    tree of %d nodes:\n", countNodes(instrument.root));
        printTree(instrument.root, 1, "", true);
    }
}

void printChannels(const Song& song) {
    int shown = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        const Channel& channel = song.channels[c];
        // The comparison is exact, and pan is not checked: a channel that is only panned is not
        // listed.
        if (channel.volume == 0.0f && channel.sendAmount == 0.0f) continue;
        // The post-increment makes the header print once, before the first listed channel; when
        // nothing is listed, the line after the loop says all channels are silent.
        if (shown++ == 0) std::printf("channels (those with volume or send):\n  channel  volume     pan  send  bus\n");
        std::printf("  %7d %7g %7g %5g %4d\n", c, channel.volume, channel.pan, channel.sendAmount, channel.sendBus);
    }
    if (shown == 0) std::printf("channels: all silent\n");
}

// Effect parameters are never marked as derived.
std::string unitParams(const EffectUnit& unit) {
    std::string text;
    for (const EffectParamInfo& param : effectTypeInfo(unit.type).params) {
        appendParam(text, param.name, unit.params[param.index], param.unit, false);
    }
    return text;
}

void printBuses(const Song& song) {
    // "bus" for exactly 1, "buses" otherwise, including 0.
    std::printf("effect buses: %d send bus%s run\n", song.sendBusCount, song.sendBusCount == 1 ? "" : "es");
    for (int bus = 0; bus < kBusCount; ++bus) {
        if (!song.buses[bus]) continue;
        // The master bus is checked first and keeps its name. Other buses holding units are "send"
        // below sendBusCount and "send, not run" from it on: with sendBusCount 2, bus 1 is a send
        // and bus 3 is not run.
        const char* role = bus == kMasterBus ? "master" : bus < song.sendBusCount ? "send" : "send, not run";
        std::printf("  bus %d (%s):\n", bus, role);
        // The chain is walked through each unit's `next` until it is null.
        for (const EffectUnit* unit = song.buses[bus].get(); unit != nullptr; unit = unit->next.get()) {
            const std::string params = unitParams(*unit);
            // A unit with gain 0 or below is listed and marked as not run.
            std::printf("    %s [%d] gain %g, pan %g: %s%s\n", effectTypeInfo(unit->type).name,
                        static_cast<int>(unit->type), unit->gain,
                        unit->pan, params.c_str(), unit->gain > 0.0f ? "" : "  (gain <= 0: not run)");
        }
    }
}

// How many cells of the song's patterns hold each row command.
void printCommandCounts(const Song& song) {
    // kNames is indexed by command minus 1, but counts by the command value itself, so counts has
    // 9 slots with slot 0 unused.
    constexpr const char* kNames[] = {"note",         "release",     "pitch up", "pitch down",
                                      "volume up",    "volume down", "volume to", "pan to"};
    int counts[9] = {};
    int retriggers = 0;
    int others = 0;
    for (int k = 0; k < song.patternCount; ++k) {
        for (const auto& track : song.patterns[k].cells) {
            for (const PatternCell& cell : track) {
                const auto command = static_cast<int32_t>(cell.command);
                // A note command with a negative note counts as a retrigger, not a note.
                if (command == 1 && cell.note < 0) {
                    ++retriggers;
                } else if (command >= 1 && command <= 8) {
                    ++counts[command];
                } else if (command != 0) {
                    ++others;
                }
            }
        }
    }
    std::printf("row commands:");
    for (int command = 1; command <= 8; ++command) {
        std::printf(" %s %d,", kNames[command - 1], counts[command]);
        // The retrigger count prints right after the note count.
        if (command == 1) std::printf(" retrigger %d,", retriggers);
    }
    std::printf(" others %d\n", others);
}

void printPatterns(const Song& song) {
    std::printf("patterns: %d\n", song.patternCount > 0 ? song.patternCount : 0);
    for (int k = 0; k < song.patternCount; ++k) {
        const Pattern& pattern = song.patterns[k];
        // The loop below walks all kTrackCount tracks, not just trackCount of them.
        std::printf("  pattern %2d: %2d tracks; cells per used track:", k, pattern.trackCount > 0 ? pattern.trackCount : 0);
        int used = 0;
        for (int t = 0; t < kTrackCount; ++t) {
            int cells = 0;
            // A cell counts as used when it holds any command.
            for (const PatternCell& cell : pattern.cells[t]) cells += cell.command != RowCommand::None ? 1 : 0;
            if (cells == 0) continue;
            std::printf(" %d:%d", t, cells);
            ++used;
        }
        std::printf("%s\n", used == 0 ? " none" : "");
    }
    printCommandCounts(song);
}

void printOrders(const Song& song) {
    std::printf("order list (%d):", song.orderCount);
    for (int i = 0; i < song.orderCount; ++i) std::printf(" %d", song.orders[i]);
    std::printf("\n");
}

void printSummary(const std::string& path, const Song& song) {
    // The first operand is cast, so the whole product is formed in 64 bits and cannot overflow int
    // for a long song.
    const int64_t frames = static_cast<int64_t>(song.orderCount) * kRowsPerPattern * song.samplesPerRow;
    // Whole seconds, truncated; 135 seconds prints as 2:15.
    const int64_t seconds = frames / kSampleRate;
    std::printf("song: %s\n", path.c_str());
    std::printf("tempo: %d bpm, speed %d, %d samples per row\n", song.bpm, song.speed, song.samplesPerRow);
    std::printf("length: %lld frames, %lld:%02lld\n", static_cast<long long>(frames),
                static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    // The song's bytes print to one decimal, while the budget is shifted down to whole MiB and any
    // remainder is dropped.
    std::printf("memory: %.1f MiB of the %zu MiB a song may take\n",
                static_cast<double>(songMemoryBytes(song)) / (1 << 20), kSongMemoryBudget >> 20);
    printInstruments(song);
    printChannels(song);
    printBuses(song);
    printPatterns(song);
    printOrders(song);
    // Legal values that will not sound as music: to stderr, so that the summary stays clean.
    for (const RangeWarning& warning : valuesOutsideRanges(song)) {
        printMessage(path + ": warning: " + warning.where + ": " + warning.problem);
    }
}

}  // namespace

Command addInfoCommand(CLI::App& trellis) {
    CLI::App* app = trellis.add_subcommand("info", "check a song and describe it");
    app->footer(
        "Loads SONG with the player's own checks and prints its tempo, length, instruments with\n"
        "their node trees, channels, effect buses, patterns and order list. A stream the player\n"
        "would refuse is reported with its section, byte offset and reason; a text with its\n"
        "file:line:column.\n"
        "\n"
        "Exit status: 0 the song loads, 1 it is refused or cannot be read, 2 bad usage.");
    // CLI11 writes the path into this string during parsing, and the lambda's copy of the pointer
    // keeps it alive until the command runs.
    auto path = std::make_shared<std::string>();
    addSongArgument(*app, *path);
    return {app, [path]() {
                SongPtr song = loadSongFile(*path);
                // Nothing is printed here on failure; the status is simply 1.
                if (!song) return 1;
                printSummary(songFileName(*path), *song);
                return 0;
            }};
}
