// What the commands that write a file (render, compile, decompile) share through their output
// file: a failed write is reported, never a silent end; an existing output keeps its
// permissions, or is refused as the shell's '>' would refuse it; the input song is never
// replaced by the output; and every name the system allows can be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/support/song_files.h"
#include "tests/support/tool_files.h"
#include "tests/support/trellis_run.h"

namespace {

namespace fs = std::filesystem;

using tool_files::readFile;

class OutputFileCommands : public TrellisRun {
protected:
    void SetUp() override {
        TrellisRun::SetUp();
        if (HasFatalFailure()) return;
        tool_files::writeFile(dir_ / "short.song", song_files::songStream("short"));
        ASSERT_EQ(run("decompile short.song -o short.txt"), 0) << err_;
    }

    // The permission bits of a file, set-user-ID and the like included.
    unsigned modeOf(const std::string& name) const {
        return static_cast<unsigned>(fs::status(dir_ / name).permissions() & fs::perms::mask);
    }
};

TEST_F(OutputFileCommands, AnOutputThatIsTheInputIsRefusedAndTheSongKept) {
    const std::vector<uint8_t> song = readFile(dir_ / "short.song");
    const std::vector<uint8_t> text = readFile(dir_ / "short.txt");
    fs::create_hard_link(dir_ / "short.song", dir_ / "hard.song");
    struct Case {
        const char* args;
        const char* message;  // how stderr starts
    };
    std::vector<Case> cases = {
        {"render short.song --seconds 0.01 -o short.song", "trellis render: short.song is the input song"},
        {"render short.song --seconds 0.01 -o ./short.song", "trellis render: ./short.song is the input song"},
        {"render hard.song --seconds 0.01 -o short.song", "trellis render: short.song is the input song"},
        {"render - --seconds 0.01 -o short.song < short.song", "trellis render: short.song is the input song"},
        {"compile short.txt -o short.txt", "trellis compile: short.txt is the input song"},
        {"compile - -o short.txt < short.txt", "trellis compile: short.txt is the input song"},
        {"decompile short.song -o hard.song", "trellis decompile: hard.song is the input song"},
    };
#ifndef _WIN32
    fs::create_symlink("short.song", dir_ / "link.song");
    cases.push_back({"render link.song --seconds 0.01 -o short.song", "trellis render: short.song is the input song"});
    cases.push_back({"render short.song --seconds 0.01 -o link.song", "trellis render: link.song is the input song"});
#endif
    const std::vector<std::string> before = files();
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_EQ(err_.rfind(c.message, 0), 0u) << c.args << "\n" << err_;
        EXPECT_EQ(err_.find('\n'), err_.size() - 1) << c.args << ": one line\n" << err_;
        EXPECT_TRUE(readFile(dir_ / "short.song") == song && readFile(dir_ / "short.txt") == text)
            << c.args << ": the input is kept";
#ifndef _WIN32
        // Wine does not report link counts; elsewhere the song is still the same file.
        EXPECT_EQ(fs::hard_link_count(dir_ / "short.song"), 2u) << c.args << ": the hard link is kept";
#endif
        EXPECT_EQ(files(), before) << c.args;
        // The next case starts from the same files.
        tool_files::writeFile(dir_ / "short.txt", text);
        fs::remove(dir_ / "hard.song");
        tool_files::writeFile(dir_ / "short.song", song);
        fs::create_hard_link(dir_ / "short.song", dir_ / "hard.song");
    }
    // A copy is another file.
    fs::copy_file(dir_ / "short.song", dir_ / "copy.song");
    EXPECT_EQ(run("render short.song --seconds 0.01 -o copy.song"), 0) << err_;
}

#ifndef _WIN32  // POSIX permissions, file size limits and names

// The commands as they write a file, each with what its message starts with.
struct Writer {
    const char* command;  // arguments up to the output option
    const char* prefix;   // "trellis NAME: "
};
const Writer kWriters[] = {
    {"render short.song --seconds 0.01", "trellis render: "},
    {"compile short.txt", "trellis compile: "},
    {"decompile short.song", "trellis decompile: "},
};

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

// A name that cannot be a new file is refused before any work, each with its reason: too long
// for its directory, in a directory that is not there, or a directory's name.
TEST_F(OutputFileCommands, ANameThatCannotBeWrittenIsRefusedBeforeAnyWork) {
    tool_files::writeFile(dir_ / "quenvale.song", song_files::songStream("quenvale"));
    ASSERT_EQ(run("decompile quenvale.song -o quenvale.txt"), 0) << err_;
    fs::create_directory(dir_ / "sub");
    const std::string tooLong = std::string(252, 'n') + ".wav";
    struct Case {
        const char* output;
        std::string message;  // after "NAME: "
    };
    const Case cases[] = {
        {"x.out/", "is a directory name, not a file"},
        {"sub/", "is a directory name, not a file"},
        {"no/such/x.out", "No such file or directory"},
        {"short.song/x.out", "Not a directory"},
    };
    // Each writer on Quenvale, in at most a second of CPU time: rendering the whole song takes
    // longer, and only a name checked first is reported within it.
    const Writer writers[] = {
        {"render quenvale.song", "trellis render: "},
        {"compile quenvale.txt", "trellis compile: "},
        {"decompile quenvale.song", "trellis decompile: "},
    };
    const std::vector<std::string> before = files();
    for (const Writer& writer : writers) {
        std::string args = std::string(writer.command) + " -o " + tooLong;
        EXPECT_EQ(run(args, "ulimit -t 1 && "), 1) << writer.command;
        EXPECT_EQ(err_, writer.prefix + tooLong + ": File name too long\n") << writer.command;
        for (const Case& c : cases) {
            args = std::string(writer.command) + " -o " + c.output;
            EXPECT_EQ(run(args, "ulimit -t 1 && "), 1) << args;
            EXPECT_EQ(err_, std::string(writer.prefix) + c.output + ": " + c.message + "\n") << args;
        }
        EXPECT_EQ(files(), before) << writer.command;
    }
}

// As with the shell's '>': a file we may not write is refused, whatever the directory allows.
TEST_F(OutputFileCommands, AWriteProtectedOutputIsRefusedAndLeftAsItIs) {
    // Root may write any file: run the command without the capabilities that allow it, so that
    // the file's mode decides as it does for everyone else.
    std::string asUser;
    if (geteuid() == 0) {
        asUser = "setpriv --bounding-set -dac_override,-dac_read_search,-fowner ";
        if (std::system((asUser + "true").c_str()) != 0) GTEST_SKIP() << "root, and setpriv cannot drop its capabilities";
    }
    for (const Writer& writer : kWriters) {
        tool_files::writeFile(dir_ / "kept.out", {'o', 'l', 'd'});
        fs::permissions(dir_ / "kept.out", fs::perms(0444));
        fs::create_hard_link(dir_ / "kept.out", dir_ / "other-name.out");
        const std::vector<std::string> before = files();

        EXPECT_EQ(run(std::string(writer.command) + " -o kept.out", asUser), 1) << writer.command;
        EXPECT_EQ(err_, std::string(writer.prefix) + "kept.out: Permission denied\n") << writer.command;
        EXPECT_TRUE(readFile(dir_ / "kept.out") == (std::vector<uint8_t>{'o', 'l', 'd'})) << writer.command;
        EXPECT_EQ(fs::hard_link_count(dir_ / "kept.out"), 2u) << writer.command;
        EXPECT_EQ(modeOf("kept.out"), 0444u) << writer.command;
        EXPECT_EQ(files(), before) << writer.command;
        fs::remove(dir_ / "kept.out");
        fs::remove(dir_ / "other-name.out");
    }
}

// The replacement of a writable file takes its permissions; the set-user-ID, set-group-ID and
// sticky bits stay behind, as a write through '>' clears them.
TEST_F(OutputFileCommands, AReplacedOutputKeepsItsPermissions) {
    struct Case {
        unsigned mode;
        unsigned kept;
    };
    const Case cases[] = {{0600, 0600}, {0640, 0640}, {0664, 0664}, {0755, 0755}, {04755, 0755}, {02775, 0775}};
    for (const Writer& writer : kWriters) {
        for (const Case& c : cases) {
            tool_files::writeFile(dir_ / "out.file", {'o', 'l', 'd'});
            fs::permissions(dir_ / "out.file", fs::perms(c.mode));
            EXPECT_EQ(run(std::string(writer.command) + " -o out.file"), 0) << writer.command << "\n" << err_;
            EXPECT_GT(fs::file_size(dir_ / "out.file"), 3u) << writer.command << ": replaced";
            EXPECT_EQ(modeOf("out.file"), c.kept) << writer.command << std::oct << ", mode " << c.mode;
        }
    }
    // A new file gets the permissions that the process's umask leaves.
    EXPECT_EQ(run("render short.song --seconds 0.01 -o new.wav", "umask 027 && "), 0) << err_;
    EXPECT_EQ(modeOf("new.wav"), 0640u);
}

// Through a symbolic link that names no file yet, the output is written as any other: beside
// the name the link gives, appearing there only when complete, and the link stays a link.
TEST_F(OutputFileCommands, ALinkToANameWithoutAFileGetsTheFileOnlyWhenComplete) {
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("new.out", dir_ / "dangling.out");
    // Link to link, the second relative to its own directory.
    fs::create_symlink("sub/next.out", dir_ / "chain.out");
    fs::create_symlink("../far.out", dir_ / "sub" / "next.out");
    fs::create_symlink("loop.out", dir_ / "loop.out");
    struct Case {
        const char* link;
        fs::path written;
    };
    const Case cases[] = {{"dangling.out", dir_ / "new.out"}, {"chain.out", dir_ / "far.out"}};
    for (const Writer& writer : kWriters) {
        for (const Case& c : cases) {
            const std::string args = std::string(writer.command) + " -o " + c.link;
            const std::vector<std::string> before = files();
            // A write that fails halfway leaves nothing under either name.
            EXPECT_EQ(run(args, "ulimit -f 2 && "), 1) << args;
            EXPECT_EQ(err_, std::string(writer.prefix) + c.link + ": File too large\n") << args;
            EXPECT_FALSE(fs::exists(c.written)) << args << ": no partial file";
            EXPECT_EQ(files(), before) << args;
            EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 1) << args;

            EXPECT_EQ(run(args), 0) << args << "\n" << err_;
            EXPECT_GT(fs::file_size(c.written), 1024u) << args;
            EXPECT_TRUE(fs::is_symlink(dir_ / c.link)) << args << ": the link stays";
            fs::remove(c.written);
        }
        // A loop of links names no file at all.
        const std::string args = std::string(writer.command) + " -o loop.out";
        EXPECT_EQ(run(args), 1) << args;
        EXPECT_EQ(err_, std::string(writer.prefix) + "loop.out: Too many levels of symbolic links\n") << args;
    }
}

// Renders Quenvale (a couple of seconds; its first `seconds` only when above 0) to out.wav in
// the background of a shell, sends `signal` once the temporary file is there, and returns the
// render's exit status. `launcher` goes before trellis (e.g. "env --default-signal=QUIT"),
// `shellFirst` before the rest.
int renderAndSignal(const fs::path& dir, const fs::path& binary, const std::string& signal,
                    const std::string& launcher, const std::string& shellFirst = "", int seconds = 0) {
    using shell_command::quoted;
    const std::string script =
        shell_command::inDirectory(dir) + "ulimit -c 0 && " + shellFirst + "{ " + launcher + " " + quoted(binary) +
        " render quenvale.song --threads 1 -o out.wav" +
        (seconds > 0 ? " --seconds " + std::to_string(seconds) : std::string()) + " <" + shell_command::nullDevice() + " >.out 2>.err & } && pid=$!; "
        "i=0; while set -- out.wav.partial-*; [ ! -e \"$1\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; "
        "sleep 0.1; kill -" + signal + " $pid; wait $pid";
    return shell_command::exitStatus(std::system(script.c_str()));
}

// Every signal that ends a render removes its temporary file.
TEST_F(OutputFileCommands, ASignalThatEndsARenderLeavesNoFileBehind) {
    if (std::system("env --default-signal=INT,QUIT true") != 0) GTEST_SKIP() << "no env --default-signal";
    tool_files::writeFile(dir_ / "quenvale.song", song_files::songStream("quenvale"));
    const std::vector<std::string> before = files();
    struct Case {
        const char* signal;
        int status;
    };
    const Case cases[] = {{"HUP", 129}, {"INT", 130}, {"QUIT", 131}, {"PIPE", 141}, {"TERM", 143}};
    for (const Case& c : cases) {
        // A shell's background job starts with Ctrl-C and Ctrl-\ ignored: here they are not.
        EXPECT_EQ(renderAndSignal(dir_, binary_, c.signal, "env --default-signal=INT,QUIT"), c.status) << c.signal;
        fs::remove(dir_ / ".out");
        fs::remove(dir_ / ".err");
        EXPECT_EQ(files(), before) << c.signal;
    }
}

// A signal ignored when the render starts stays ignored: under nohup a hangup does not end it,
// nor Ctrl-C or Ctrl-\ a background job, and the file is written whole. A minute of the song
// renders long enough to be signalled (about half a second here, far longer under the
// sanitizers) without rendering it whole three times.
TEST_F(OutputFileCommands, ASignalIgnoredAtStartDoesNotEndARender) {
    tool_files::writeFile(dir_ / "quenvale.song", song_files::songStream("quenvale"));
    constexpr int kSeconds = 60;
    for (const char* signal : {"HUP", "INT", "QUIT"}) {
        EXPECT_EQ(renderAndSignal(dir_, binary_, signal, "", "trap '' HUP && ", kSeconds), 0)
            << signal << "\n" << tool_files::readText(dir_ / ".err");
        EXPECT_EQ(fs::file_size(dir_ / "out.wav"), 44u + kSeconds * 44100u * 4) << signal;
        EXPECT_EQ(files(), (std::vector<std::string>{".err", ".out", "out.wav", "quenvale.song", "short.song", "short.txt"}));
        fs::remove(dir_ / "out.wav");
    }
}

#endif

}  // namespace
