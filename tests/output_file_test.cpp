// What the commands that write a file (render, compile, decompile) share through their output
// file: a failed write is reported, never a silent end; an existing output keeps its
// permissions, or is refused as the shell's '>' would refuse it; the input song is never
// replaced by the output; and every name the system allows can be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/song_files.h"
#include "tests/support/tool_files.h"
#include "tests/support/trellis_run.h"

namespace {

namespace fs = std::filesystem;

class OutputFileCommands : public TrellisRun {
protected:
    void SetUp() override {
        TrellisRun::SetUp();
        if (HasFatalFailure()) return;
        tool_files::writeFile(dir_ / "short.song", song_files::songStream("short"));
        ASSERT_EQ(run("decompile short.song -o short.txt"), 0) << err_;
    }
};

#ifndef _WIN32  // POSIX file size limits and names

// A write past the file size limit fails like any other: the command says so and exits 1,
// whether it writes a named file or standard output (which the shell opened).
TEST_F(OutputFileCommands, AWriteBeyondTheFileSizeLimitIsReported) {
    struct Case {
        const char* args;
        const char* message;  // what stderr must say, whole
    };
    const Case cases[] = {
        {"render short.song -o -", "trellis render: standard output: File too large\n"},
        {"render short.song -o out.wav", "trellis render: out.wav: File too large\n"},
        {"compile short.txt -o -", "trellis compile: standard output: File too large\n"},
        {"compile short.txt -o out.song", "trellis compile: out.song: File too large\n"},
        {"decompile short.song", "trellis decompile: standard output: File too large\n"},
        {"decompile short.song -o out.txt", "trellis decompile: out.txt: File too large\n"},
    };
    const std::vector<std::string> before = files();
    for (const Case& c : cases) {
        // 2 blocks of 512 bytes: less than each output (the text and stream of the short song
        // are both over 1 KiB).
        EXPECT_EQ(run(c.args, "ulimit -f 2 && "), 1) << c.args;
        EXPECT_EQ(err_, c.message) << c.args;
        EXPECT_EQ(files(), before) << c.args << ": the partial output is removed";
    }
}

TEST_F(OutputFileCommands, ANameOfTheLongestLengthAllowedIsWritten) {
    const std::string name = std::string(251, 'n') + ".wav";  // NAME_MAX on Linux file systems
    ASSERT_EQ(run("render short.song --seconds 0.01 -o " + name), 0) << err_;
    EXPECT_EQ(fs::file_size(dir_ / name), 44u + 441u * 4);
    EXPECT_EQ(files(), (std::vector<std::string>{name, "short.song", "short.txt"}));
}

#endif

}  // namespace
