// Runs the built `trellis info`: a summary for a song it accepts, the section, byte offset and
// reason for one it refuses, and conventional exit codes.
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

class InfoCommand : public TrellisRun {
protected:
    void SetUp() override {
        TrellisRun::SetUp();
        if (HasFatalFailure()) return;
        const std::vector<uint8_t> stream = song_files::songStream("short");
        tool_files::writeFile(dir_ / "short.song", stream);
        tool_files::writeFile(dir_ / "cut.song", std::vector<uint8_t>(stream.begin(), stream.begin() + 100));
    }
};

TEST_F(InfoCommand, DescribesAnAcceptedSong) {
    ASSERT_EQ(run("info short.song"), 0) << err_;
    EXPECT_EQ(err_, "");
    for (const char* line : {"tempo: 120 bpm, speed 1, 918 samples per row", "length: 117504 frames, 0:02",
                             "instruments: 2", "Lowpass [28]", "A Saw [2]", "Delay [4]", "Compressor [10]",
                             "order list (2): 0 1", "MiB of the 256 MiB a song may take",
                             "row commands: note 32, retrigger 0, release 16, pitch up 0, pitch down 1,"}) {
        EXPECT_NE(out_.find(line), std::string::npos) << "missing: " << line << "\n" << out_;
    }
    // Standard input serves as well, and is named so.
    ASSERT_EQ(run("info - < short.song"), 0) << err_;
    EXPECT_EQ(out_.rfind("song: standard input\n", 0), 0u) << out_;
    EXPECT_NE(out_.find("length: 117504 frames"), std::string::npos);
}

TEST_F(InfoCommand, ReportsWhereAndWhyASongIsRefused) {
    EXPECT_EQ(run("info cut.song"), 1);
    EXPECT_EQ(out_, "");
    EXPECT_NE(err_.find("cut.song: section 'INST', byte 98: stream ends"), std::string::npos) << err_;

    EXPECT_EQ(run("info missing.song"), 1);
    EXPECT_NE(err_.find("missing.song"), std::string::npos) << err_;
}

// Either form of a song is read by its content; a file that is neither says so.
TEST_F(InfoCommand, ReadsSongTextAndRefusesWhatIsNeither) {
    ASSERT_EQ(run("decompile short.song -o short.txt"), 0) << err_;
    ASSERT_EQ(run("info short.txt"), 0) << err_;
    EXPECT_NE(out_.find("length: 117504 frames"), std::string::npos) << out_;

    const std::string broken = "bpm 120\nspeed 4\ninstrument x\n  Sine cutof 3\n";
    tool_files::writeFile(dir_ / "broken.txt", std::vector<uint8_t>(broken.begin(), broken.end()));
    EXPECT_EQ(run("info broken.txt"), 1);
    EXPECT_NE(err_.find("broken.txt:4:8: unknown parameter 'cutof' of a Sine"), std::string::npos) << err_;

    // The header of a WAV file: neither a stream nor text.
    const std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    tool_files::writeFile(dir_ / "sound.wav", wav);
    EXPECT_EQ(run("info sound.wav"), 1);
    EXPECT_NE(err_.find("sound.wav: not a song"), std::string::npos) << err_;

    // Values outside their musical range: warned about, the song still described.
    const std::string odd = "instrument x\n  Lowpass cutoff 0.2 resonance 1e30\n    Sine amplitude 0.5\n"
                            "bus master\n  Distortion dry 1\npattern a tracks 1\n  00 | C-5 x\norder a\n";
    tool_files::writeFile(dir_ / "odd.txt", std::vector<uint8_t>(odd.begin(), odd.end()));
    EXPECT_EQ(run("info odd.txt"), 0) << err_;
    EXPECT_NE(out_.find("Lowpass [28]"), std::string::npos) << out_;
    EXPECT_EQ(err_, "trellis info: odd.txt: warning: instrument 0, node 0 (Lowpass): resonance 1e+30 is outside 0.05..10\n");

#ifndef _WIN32  // a device by its POSIX name
    // A device without end is not read: a named song file is a regular file; through standard
    // input, not more than 16 MiB is read.
    EXPECT_EQ(run("info /dev/zero"), 1);
    EXPECT_EQ(err_, "trellis info: /dev/zero: not a regular file\n");
    EXPECT_EQ(run("info - < /dev/zero"), 1);
    EXPECT_EQ(err_, "trellis info: standard input: more than 16 MiB: not a song file\n");
#endif
}

#ifndef _WIN32  // FIFOs
// A named song file that is a FIFO (or a link to one) is refused at once, by every command: it
// would wait for a writer, for good if none comes. Through standard input a pipe serves.
TEST_F(InfoCommand, AFifoIsRefusedAtOnceAndAPipeOnStandardInputServes) {
    ASSERT_EQ(std::system(("mkfifo '" + (dir_ / "fifo.song").string() + "'").c_str()), 0);
    std::filesystem::create_symlink("fifo.song", dir_ / "link.song");
    std::filesystem::create_directory(dir_ / "dir.song");
    for (const char* command : {"info", "render", "play", "compile", "decompile", "graph"}) {
        const std::string name = command;
        const std::string output = name == "render" ? " -o out.wav" : name == "compile" ? " -o out.song" : "";
        for (const char* file : {"fifo.song", "link.song"}) {
            // Before the fix this waited: `timeout` ends the wait with status 124.
            EXPECT_EQ(run(name + " " + file + output, "timeout 10 "), 1) << command << " " << file;
            EXPECT_EQ(err_, "trellis " + name + ": " + file + ": not a regular file\n") << command;
        }
        EXPECT_EQ(run(name + " dir.song" + output), 1) << command;
        EXPECT_EQ(err_, "trellis " + name + ": dir.song: Is a directory\n") << command;
    }
    // "<&0" keeps the pipe as standard input (run() would give it the null device).
    EXPECT_EQ(run("info - <&0", "cat short.song | "), 0) << err_;
    EXPECT_NE(out_.find("length: 117504 frames"), std::string::npos) << out_;
}
#endif

TEST_F(InfoCommand, ExitCodesFollowConvention) {
    struct Case {
        const char* args;
        int status;
    };
    const Case cases[] = {
        {"info --help", 0}, {"--help", 0}, {"info", 2}, {"info a.song b.song", 2}, {"info --bogus short.song", 2},
        {"", 2},            {"frobnicate", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.args), c.status) << c.args << "\n" << err_;
}

}  // namespace
