// The command line that every trellis command shares: help for the program and each command,
// usage errors that exit 2 and name what was wrong, and "--" before file names.
#include <gtest/gtest.h>

#include <algorithm>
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

    // Every command, with its options before "--" and a file name that looks like one after.
    ASSERT_EQ(run("decompile -o -dash.txt -- -dash.song"), 0) << err_;
    tool_files::writeFile(dir_ / "-cut.song", {'S', 'Y', 'N', 'P', 1});  // refused: a file was read
    struct Case {
        const char* args;
        int status;
        const char* output;  // a file the command writes, or "" for none
    };
    const Case cases[] = {
        {"info -- -dash.song", 0, ""},
        {"render -o out.wav --seconds 0.01 -- -dash.song", 0, "out.wav"},
        {"play --from 0 -- -cut.song", 1, ""},
        {"compile -o out.song -- -dash.txt", 0, "out.song"},
        {"decompile -o out.txt -- -dash.song", 0, "out.txt"},
        {"graph --instrument 0 -- -dash.song", 0, ""},
        {"help -- render", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args << "\n" << err_;
        if (c.status == 1) {
            EXPECT_NE(err_.find("-cut.song"), std::string::npos) << c.args << "\n" << err_;
        }
        if (c.output[0] != '\0') {
            EXPECT_TRUE(fs::exists(dir_ / c.output)) << c.args;
        }
    }
    // After "--" an option is an argument too many.
    EXPECT_EQ(run("info -- short.song -o out.txt"), 2);
    EXPECT_NE(err_.find("trellis info: unexpected argument '-o'"), std::string::npos) << err_;
}

// Every message on stderr names the command it comes from, errors and warnings alike.
TEST_F(TrellisCommand, EveryMessageStartsWithTheCommand) {
    tool_files::writeFile(dir_ / "cut.song", {'S', 'Y', 'N', 'P', 1});
    const std::string bad = "bpm 120\n%%%\n";
    tool_files::writeFile(dir_ / "bad.txt", std::vector<uint8_t>(bad.begin(), bad.end()));
    const std::string odd = "instrument x\n  Lowpass cutoff 0.2 resonance 1e30\n    Sine\n"
                            "bus master\n  Distortion dry 1\npattern a tracks 1\n  00 | C-5 x\norder a\n";
    tool_files::writeFile(dir_ / "odd.txt", std::vector<uint8_t>(odd.begin(), odd.end()));
    struct Case {
        const char* args;
        int status;
    };
    const Case cases[] = {
        {"info missing.song", 1},
        {"info cut.song", 1},
        {"info bad.txt", 1},
        {"info odd.txt", 0},
        {"render missing.song -o out.wav", 1},
        {"render short.song -o no/such/dir/out.wav", 1},
        {"render short.song -o .", 1},
        {"play missing.song", 1},
        {"play bad.txt", 1},
        {"compile missing.txt -o out.song", 1},
        {"compile bad.txt -o out.song", 1},
        {"compile odd.txt -o out.song", 0},
        {"compile short.song -o out.song", 1},
        {"decompile missing.song", 1},
        {"decompile cut.song -o out.txt", 1},
        {"decompile short.song -o no/such/dir/out.txt", 1},
        {"graph missing.song", 1},
        {"graph bad.txt", 1},
        {"graph odd.txt --instrument 5", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args << "\n" << err_;
        EXPECT_FALSE(err_.empty()) << c.args;
        const std::string args = c.args;
        const std::string prefix = "trellis " + args.substr(0, args.find(' ')) + ": ";
        // Usage errors end with a line on where to find help.
        for (size_t line = 0, end = 0; line < err_.size(); line = end + 1) {
            end = std::min(err_.find('\n', line), err_.size());
            if (c.status == 2 && err_.compare(line, 4, "Run ") == 0) continue;
            EXPECT_EQ(err_.compare(line, prefix.size(), prefix), 0) << c.args << "\n" << err_;
        }
    }
}

// One reader for every command: a text with a zero byte in it is neither text nor a stream, and
// each command says so in the same words, naming the whole file.
TEST_F(TrellisCommand, EveryCommandRefusesATextWithAZeroByteAlike) {
    ASSERT_EQ(run("decompile short.song -o short.txt"), 0) << err_;
    std::vector<uint8_t> text = tool_files::readFile(dir_ / "short.txt");
    for (const char c : std::string("\0junk", 5)) text.push_back(static_cast<uint8_t>(c));
    tool_files::writeFile(dir_ / "zero.txt", text);
    const std::string reason = ": not a song: a stream starts with \"SYNP\", and song text holds no zero bytes\n";
    for (const char* command : {"info", "render", "play", "compile", "decompile", "graph"}) {
        const std::string name = command;
        const std::string output = name == "render" ? " -o out.wav" : name == "compile" ? " -o out.song" : "";
        EXPECT_EQ(run(name + " zero.txt" + output), 1) << command;
        EXPECT_EQ(err_, "trellis " + name + ": zero.txt" + reason) << command;
        EXPECT_EQ(run(name + " -" + output + " < zero.txt"), 1) << command;
        EXPECT_EQ(err_, "trellis " + name + ": standard input" + reason) << command;
        EXPECT_EQ(out_, "") << command;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "out.song"));
}

#ifndef _WIN32  // ulimit -v
// Memory running out while a command works is a refusal like any other (status 1, one line
// naming the song), never an abort.
TEST_F(TrellisCommand, RunningOutOfMemoryIsARefusal) {
    // The smallest address space, in steps of 2 MB, in which trellis starts.
    int base = 0;
    for (int kib = 4000; kib <= 64000 && base == 0; kib += 2000) {
        if (run("--help", "ulimit -v " + std::to_string(kib) + " && ") == 0) base = kib;
    }
    // A sanitizer build reserves far more than that: the plain build checks this.
    if (base == 0) GTEST_SKIP() << "trellis does not start in a small address space";
    // A text of 15 MB: reading it needs more than the 12 MB given beyond what starting takes.
    std::string text = "bpm 120\n";
    const std::string comment = "# " + std::string(97, 'x') + "\n";
    while (text.size() < 15000000) text += comment;
    tool_files::writeFile(dir_ / "big.txt", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string limit = "ulimit -v " + std::to_string(base + 12000) + " && ";
    const std::vector<std::string> before = files();
    for (const char* command : {"info", "render", "play", "compile", "decompile", "graph"}) {
        const std::string name = command;
        const std::string output = name == "render" ? " -o out.wav" : name == "compile" ? " -o out.song" : "";
        EXPECT_EQ(run(name + " big.txt" + output, limit), 1) << command;
        EXPECT_EQ(err_, "trellis " + name + ": big.txt: out of memory\n") << command;
        EXPECT_EQ(run(name + " -" + output + " < big.txt", limit), 1) << command;
        EXPECT_EQ(err_, "trellis " + name + ": standard input: out of memory\n") << command;
        EXPECT_EQ(files(), before) << command;
    }
}
#endif

#ifndef _WIN32  // /dev/full, closing a stream in the shell, file size limits
// Output that never reached standard output is a failure: every command that writes there, and
// the help, exits 1 and says why, whether the device is full, standard output is closed or the
// file size limit is reached.
TEST_F(TrellisCommand, OutputThatStandardOutputDidNotTakeIsAFailure) {
    tool_files::writeFile(dir_ / "quenvale.song", song_files::songStream("quenvale"));
    struct Case {
        const char* args;  // writing to standard output
        const char* source;
    };
    const Case cases[] = {
        {"info quenvale.song", "trellis info"},
        {"graph quenvale.song", "trellis graph"},
        {"decompile quenvale.song", "trellis decompile"},
        {"render short.song --seconds 0.1 -o -", "trellis render"},
        {"compile - -o - < q.txt", "trellis compile"},
        {"--help", "trellis"},
        {"help info", "trellis help"},
    };
    ASSERT_EQ(run("decompile quenvale.song -o q.txt"), 0) << err_;
    struct Way {
        const char* shellFirst;
        const char* redirection;
        const char* reason;
    };
    const Way ways[] = {
        {"", " >/dev/full", "No space left on device"},
        {"", " >&-", "Bad file descriptor"},
        {"ulimit -f 1 && ", " >big.out", "File too large"},  // every output here passes 512 bytes
    };
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            const std::string args = c.args + std::string(way.redirection);
            EXPECT_EQ(run(args, way.shellFirst), 1) << way.shellFirst << args;
            EXPECT_EQ(err_, std::string(c.source) + ": standard output: " + way.reason + "\n") << way.shellFirst << args;
        }
    }
    // Standard output closed where the command does not write to it is no failure.
    EXPECT_EQ(run("render short.song --seconds 0.1 -o out.wav >&-"), 0) << err_;
    EXPECT_EQ(run("compile q.txt -o q.song >&-"), 0) << err_;
    EXPECT_EQ(tool_files::readFile(dir_ / "q.song"), song_files::songStream("quenvale"));
}
#endif

}  // namespace
