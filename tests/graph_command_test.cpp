// Runs the built `trellis graph` on the tour song (every node type): well-formed DOT with one
// cluster per instrument and one box per tree node, as many as `trellis info` counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/song_files.h"
#include "tests/support/tool_files.h"
#include "tests/support/trellis_run.h"

namespace {

namespace fs = std::filesystem;

// Fixture that, before each test, writes the built tour song as `tour.song` into `dir_`; each test
// then drives the built program through `run()`, which returns the exit status and leaves the
// output in `out_` and the error output in `err_`.
class GraphCommand : public TrellisRun {
protected:
    // The base fixture's `SetUp` must run first; if it failed fatally, the working directory may
    // not be usable, so nothing is written.
    void SetUp() override {
        TrellisRun::SetUp();
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> stream = song_files::songStream("tour");
        // An empty stream means the tour song file is missing, and every test of this fixture
        // would fail for that reason alone.
        ASSERT_FALSE(stream.empty()) << "the build has not made the tour song";
        tool_files::writeFile(dir_ / "tour.song", stream);
    }

    // Every match of `pattern`'s first group in `text`.
    static std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
        // Collects capture group 1 of each non-overlapping match, in text order: "tree of 3 nodes,
        // tree of 5 nodes" with "tree of ([0-9]+) nodes" gives {"3", "5"}.
        std::vector<std::string> found;
        const std::regex re(pattern);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
            found.push_back((*it)[1]);
        }
        return found;
    }
};

TEST_F(GraphCommand, OneClusterPerInstrumentAndOneBoxPerTreeNode) {
    ASSERT_EQ(run("info tour.song"), 0) << err_;
    // Info prints one "tree of N nodes" line for each instrument that has a tree, so this list can
    // be shorter than the instrument list.
    const std::vector<std::string> treeSizes = matches(out_, "tree of ([0-9]+) nodes");
    const std::vector<std::string> instruments = matches(out_, "\n  instrument ([0-9]+)\n");
    ASSERT_FALSE(instruments.empty());

    ASSERT_EQ(run("graph tour.song"), 0) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(out_.rfind("digraph instruments {\n", 0), 0u) << out_;
    // Counts every brace, those inside labels included: the depth may never go below zero and must
    // end at zero.
    int depth = 0;
    for (const char c : out_) {
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        ASSERT_GE(depth, 0) << out_;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(matches(out_, "subgraph (cluster_i[0-9]+) \\{").size(), instruments.size());

    // Tree nodes (iK_nN) per instrument, against info's count for instruments with a tree.
    std::vector<std::string> perInstrument;
    // Instrument i's tree nodes are declared on four-space-indented lines as "i<i>_n<k> [label=".
    // Instruments without any are skipped, so the counts line up with info's list: trees of 3 and
    // 5 nodes in instruments 0 and 2 give {"3", "5"}.
    for (size_t i = 0; i < instruments.size(); ++i) {
        const size_t count = matches(out_, "\n    (i" + std::to_string(i) + "_n[0-9]+) \\[label=").size();
        if (count > 0) perInstrument.push_back(std::to_string(count));
    }
    EXPECT_EQ(perInstrument, treeSizes);

    // Every edge joins nodes that the graph declares, and every tree node but a root feeds one.
    const std::vector<std::string> declared = matches(out_, "\n    (i[0-9]+_[nt][0-9]+) \\[label=");
    const std::set<std::string> ids(declared.begin(), declared.end());
    EXPECT_EQ(ids.size(), declared.size()) << "a node is declared twice";
    const std::vector<std::string> sources = matches(out_, "\n    (i[0-9]+_[nt][0-9]+) -> ");
    // Only edges into `_n` nodes labelled A or B match here, so equal counts mean every edge line
    // ends at a tree node through one of those two inputs.
    const std::vector<std::string> targets = matches(out_, " -> (i[0-9]+_n[0-9]+) \\[label=\"[AB]\"");
    ASSERT_EQ(sources.size(), targets.size());
    for (const std::string& id : sources) EXPECT_EQ(ids.count(id), 1u) << id;
    for (const std::string& id : targets) EXPECT_EQ(ids.count(id), 1u) << id;
    const std::set<std::string> feeding(sources.begin(), sources.end());
    for (const std::string& id : declared) {
        // `_n0` is taken as the root; every other node, `_t` ids included, must be the source of
        // some edge.
        if (id.find("_n0") == std::string::npos) {
            EXPECT_EQ(feeding.count(id), 1u) << id << " feeds nothing";
        }
    }
}

TEST_F(GraphCommand, OneInstrumentByIndex) {
    ASSERT_EQ(run("graph tour.song --instrument 1"), 0) << err_;
    EXPECT_EQ(matches(out_, "subgraph (cluster_i[0-9]+) \\{"), std::vector<std::string>{"cluster_i1"}) << out_;
}

// A song text names its instruments: the clusters carry the names, and --instrument takes one.
TEST_F(GraphCommand, OneInstrumentByItsNameInASongText) {
    ASSERT_EQ(run("decompile tour.song -o tour.txt"), 0) << err_;
    std::string text = tool_files::readText(dir_ / "tour.txt");
    for (size_t at = text.find("inst2"); at != std::string::npos; at = text.find("inst2", at)) {
        text.replace(at, 5, "bell");
    }
    tool_files::writeFile(dir_ / "tour.txt", std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(run("graph tour.txt --instrument bell"), 0) << err_;
    // The cluster id keeps the instrument's index, while its label carries the name.
    EXPECT_EQ(matches(out_, "subgraph (cluster_i[0-9]+) \\{"), std::vector<std::string>{"cluster_i2"}) << out_;
    EXPECT_NE(out_.find("label=\"bell\";"), std::string::npos) << out_;
    // Decompiling the text keeps the name.
    ASSERT_EQ(run("decompile tour.txt"), 0) << err_;
    EXPECT_NE(out_.find("\ninstrument bell\n"), std::string::npos);
}

// Usage errors exit with 2 and a failed read of a file with 1; an empty `message` matches any
// error output, since `find("")` returns 0.
TEST_F(GraphCommand, ExitCodesFollowConvention) {
    struct Case {
        const char* args;
        int status;
        const char* message;  // part of what stderr must say
    };
    const Case cases[] = {
        {"graph --help", 0, ""},
        {"graph", 2, "SONG is required"},
        {"graph tour.song --instrument 99", 2, "--instrument 99"},
        {"graph tour.song --instrument x", 2, "the song has no instrument 'x'"},
        {"graph tour.song --instrument", 2, "--instrument"},
        {"graph missing.song", 1, "missing.song"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args << "\n" << err_;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << "\n" << err_;
        if (c.status != 0) {
            // A failing run must print nothing on standard output.
            EXPECT_EQ(out_, "") << c.args;
        }
    }
}

TEST_F(GraphCommand, GraphvizAcceptsTheGraph) {
    // `command -v` through the shell tells whether `dot` is on the path; without it the test is
    // skipped rather than failed.
    if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz (dot) is not installed";
    ASSERT_EQ(run("graph tour.song"), 0) << err_;
    tool_files::writeFile(dir_ / "tour.dot", std::vector<uint8_t>(out_.begin(), out_.end()));
    // Runs in `dir_` so that the relative names resolve there; dot's error output goes to
    // `dot.err`, which must stay empty, so a warning fails the test as well.
    const std::string dot = "cd '" + dir_.string() + "' && dot -Tsvg -o tour.svg tour.dot 2>dot.err";
    EXPECT_EQ(std::system(dot.c_str()), 0) << tool_files::readText(dir_ / "dot.err");
    EXPECT_EQ(tool_files::readText(dir_ / "dot.err"), "");
    EXPECT_GT(fs::file_size(dir_ / "tour.svg"), 0u);
}

}  // namespace
