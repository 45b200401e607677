// The command line that every trellis command shares: help for the program and each command,
// usage errors that exit 2 and name what was wrong, and "--" before file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/song_files.h"
#include "tests/support/tool_files.h"
#include "tests/support/trellis_run.h"

namespace {

namespace fs = std::filesystem;

class TrellisCommand : public TrellisRun {
protected:
    void SetUp() override {
        TrellisRun::SetUp();
        if (HasFatalFailure()) return;
        tool_files::writeFile(dir_ / "short.song", song_files::songStream("short"));
        // A song whose name looks like an option: only reachable after "--".
        tool_files::writeFile(dir_ / "-dash.song", song_files::songStream("short"));
    }
};

TEST_F(TrellisCommand, HelpForTheProgramAndEveryCommand) {
    struct Case {
        const char* args;
        const char* usage;  // how the help starts
    };
    const Case cases[] = {
        {"--help", "usage: trellis "},           {"-h", "usage: trellis "},
        {"help", "usage: trellis "},             {"info --help", "usage: trellis info "},
        {"render --help", "usage: trellis render "}, {"play -h", "usage: trellis play "},
        {"help render", "usage: trellis render "},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.args), 0) << c.args << "\n" << err_;
        EXPECT_EQ(out_.rfind(c.usage, 0), 0u) << c.args << "\n" << out_;
        EXPECT_EQ(err_, "") << c.args;
    }
    // The program's help lists every command.
    ASSERT_EQ(run("--help"), 0);
    for (const char* name : {"info", "render", "play"}) {
        EXPECT_NE(out_.find("\n  " + std::string(name) + " "), std::string::npos) << name << "\n" << out_;
    }
}

TEST_F(TrellisCommand, UsageErrorsExitTwoAndNameTheProblem) {
    struct Case {
        const char* args;
        const char* message;  // part of what stderr must say
    };
    const Case cases[] = {
        {"", "usage: trellis"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"help frobnicate", "unknown command 'frobnicate'"},
        {"--bogus", "--bogus"},
        {"info", "SONG is required"},
        {"info --bogus short.song", "trellis info: unknown option '--bogus'"},
        {"info short.song short.song", "unexpected argument 'short.song'"},
        {"render short.song -o out.wav --loud", "trellis render: unknown option '--loud'"},
        {"render short.song", "--output is required"},
        {"render short.song -o ''", "--output"},
        {"render short.song -o out.wav --seconds 1x", "'1x' is not a number of seconds"},
        {"play --loud short.song", "trellis play: unknown option '--loud'"},
        {"play -dash.song", "unknown option '-dash.song'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 2) << c.args << "\n" << err_;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << "\n" << err_;
        EXPECT_EQ(out_, "") << c.args;
    }
}

TEST_F(TrellisCommand, DoubleDashEndsTheOptions) {
    ASSERT_EQ(run("info -- -dash.song"), 0) << err_;
    EXPECT_NE(out_.find("song: -dash.song"), std::string::npos) << out_;

    ASSERT_EQ(run("render -o out.wav --seconds 0.01 -- -dash.song"), 0) << err_;
    EXPECT_TRUE(fs::exists(dir_ / "out.wav"));

    // After "--" an option is a file name like any other.
    EXPECT_EQ(run("info -- --help"), 1);
    EXPECT_NE(err_.find("--help"), std::string::npos) << err_;
}

}  // namespace
