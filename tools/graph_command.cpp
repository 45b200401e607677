// trellis graph: the instruments' node trees as a Graphviz DOT graph, one cluster per
// instrument, each node labelled with its type and the parameters its behaviour reads.
#include <cstdio>
#include <memory>
#include <string>

#include "core/float_text.h"
#include "nodes/node_types.h"
#include "tools/commands.h"
#include "tools/song_file.h"

namespace {

struct GraphOptions {
    std::string songPath;
    std::string instrument;  // empty: every instrument
};

constexpr const char* kTerminalLabels[kTerminalCount] = {"note phase", "voice time", "filter env", "terminal 3"};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// "Saw\noctave 3\namplitude 0.5": the type, then one line per parameter read from the stream
// (derived ones are computed at load and say nothing new).
std::string nodeLabel(const Node& node) {
    std::string label = nodeTypeName(node.type);
    for (const NodeParamInfo& param : nodeTypeInfo(node.type).params) {
        if (param.derived) continue;
        label += std::string("\\n") + param.name + " " + floatText(node.params[param.slot]);
        if (param.unit[0] != '\0') label += std::string(" ") + param.unit;
    }
    if (nodeGroup(node.type) == NodeGroup::Lfo) label += node.unipolar != 0 ? "\\nunipolar" : "\\nbipolar";
    return label;
}

class GraphWriter {
public:
    GraphWriter(const Instrument& instrument, int index) : instrument_(instrument), prefix_("i" + std::to_string(index)) {}

    // Writes the tree below `node` and returns its DOT id. Terminal inputs become one small
    // node per terminal, written once however many nodes read it.
    std::string write(const Node& node) {
        for (int k = 0; k < kTerminalCount; ++k) {
            if (&node != instrument_.terminals[k]) continue;
            const std::string id = prefix_ + "_t" + std::to_string(k);
            if (!terminalWritten_[k]) {
                std::printf("    %s [label=%s, shape=ellipse, fontsize=8];\n", id.c_str(), quoted(kTerminalLabels[k]).c_str());
                terminalWritten_[k] = true;
            }
            return id;
        }
        const std::string id = prefix_ + "_n" + std::to_string(count_++);
        std::printf("    %s [label=\"%s\"];\n", id.c_str(), nodeLabel(node).c_str());
        const Node* inputs[2] = {node.inputA, node.inputB};
        for (int i = 0; i < 2; ++i) {
            if (inputs[i] == nullptr) continue;
            // Terminals are evaluated for every voice; a subtree beyond the node's input count
            // is wired but never evaluated.
            const bool evaluated = i < node.inputCount || inputs[i]->type == NodeType::Terminal;
            const std::string input = write(*inputs[i]);
            std::printf("    %s -> %s [label=\"%c\"%s];\n", input.c_str(), id.c_str(), "AB"[i],
                        evaluated ? "" : ", style=dashed");
        }
        return id;
    }

private:
    const Instrument& instrument_;
    const std::string prefix_;
    int count_ = 0;
    bool terminalWritten_[kTerminalCount] = {};
};

void writeInstrument(const Instrument& instrument, int index, const std::string& name) {
    const std::string label = name.empty() ? "instrument " + std::to_string(index) : name;
    std::printf("  subgraph cluster_i%d {\n    label=%s;\n", index, quoted(label).c_str());
    if (instrument.root == nullptr) {
        std::printf("    i%d_silent [label=\"no node tree (silent)\", shape=plaintext];\n", index);
    } else {
        GraphWriter(instrument, index).write(*instrument.root);
    }
    std::printf("  }\n");
}

int runGraph(const CLI::App& app, const GraphOptions& options) {
    SongNames names;
    SongPtr song = loadSongFile(options.songPath, &names);
    if (!song) return 1;
    // An instrument by the name its text gives it, or by index.
    int only = -1;
    for (size_t k = 0; k < names.instruments.size(); ++k) {
        if (names.instruments[k] == options.instrument) only = static_cast<int>(k);
    }
    if (!options.instrument.empty() && only < 0 && !parseIndex(options.instrument, only)) {
        return usageError(app, "--instrument: the song has no instrument '" + options.instrument + "'");
    }
    if (only >= song->instrumentCount) {
        return usageError(app, "--instrument " + options.instrument + ": the song's instruments are 0.." +
                                   std::to_string(song->instrumentCount - 1));
    }
    // Inputs below their node, the output (root) on top.
    std::printf("digraph instruments {\n  rankdir=BT;\n  node [shape=box, fontname=\"Helvetica\", fontsize=10];\n"
                "  edge [fontname=\"Helvetica\", fontsize=8];\n");
    for (int i = 0; i < song->instrumentCount; ++i) {
        const std::string name = static_cast<size_t>(i) < names.instruments.size() ? names.instruments[i] : "";
        if (only < 0 || i == only) writeInstrument(song->instruments[i], i, name);
    }
    std::printf("}\n");
    freeSong(std::move(song));
    return 0;
}

}  // namespace

Command addGraphCommand(CLI::App& trellis) {
    CLI::App* app = trellis.add_subcommand("graph", "print the instruments' node trees as a Graphviz DOT graph");
    app->footer(
        "One cluster per instrument; each node shows its type and parameters, each edge the\n"
        "input (A or B) it feeds, dashed for a subtree the node never evaluates. The voice's note\n"
        "phase, voice time and filter envelope appear as small round nodes. For a picture:\n"
        "  trellis graph song.txt | dot -Tsvg > song.svg\n"
        "\n"
        "Exit status: 0 done, 1 the song was refused or cannot be read, 2 bad usage.");
    auto options = std::make_shared<GraphOptions>();
    addSongArgument(*app, options->songPath);
    app->add_option("--instrument", options->instrument,
                    "only this instrument: its name in a song text, or its index (0-based)")
        ->type_name("NAME");
    return {app, [app, options]() { return runGraph(*app, *options); }};
}
