// The command line that every trellis command shares: help for the program and each command,
// usage errors that exit 2 and name what was wrong, and "--" before file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/song_files.h"
#include "tests/support/tool_files.h"

namespace {

namespace fs = std::filesystem;

class TrellisCommand : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = tool_files::trellisBinary();
        ASSERT_TRUE(fs::exists(binary_)) << "the trellis program is missing: " << binary_;
        char pattern[] = "/tmp/trellis-cli-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        tool_files::writeFile(dir_ / "short.song", song_files::songStream("short"));
        // A song whose name looks like an option: only reachable after "--".
        tool_files::writeFile(dir_ / "-dash.song", song_files::songStream("short"));
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Exit status of `trellis ARGS` in the test directory; out_ and err_ hold what it printed.
    int run(const std::string& args) {
        const std::string command =
            "cd '" + dir_.string() + "' && '" + binary_.string() + "' " + args + " >out.txt 2>err.txt </dev/null";
        const int status = std::system(command.c_str());
        out_ = tool_files::readText(dir_ / "out.txt");
        err_ = tool_files::readText(dir_ / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path binary_;
    fs::path dir_;
    std::string out_;
    std::string err_;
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
