// Runs the built `trellis compile` and `trellis decompile`: a song survives the trip through
// its text, errors name file:line:column, nothing is written on failure, and "-" works for
// standard input and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/song_files.h"
#include "tests/support/tool_files.h"
#include "tests/support/trellis_run.h"

namespace {

namespace fs = std::filesystem;

using tool_files::readFile;
using tool_files::readText;
using tool_files::writeFile;

// Runs the built tool in a working directory dir_. run returns the exit status, which tests
// compare with 0, 1 or 2, and leaves the tool's standard output in out_ and its error text in
// err_. SetUp writes the "short" song stream there as short.song.
class CompileCommand : public TrellisRun {
protected:
    void SetUp() override {
        TrellisRun::SetUp();
        // If the base setup failed fatally there is no directory to write into.
        if (HasFatalFailure()) return;
        stream_ = song_files::songStream("short");
        writeFile(dir_ / "short.song", stream_);
    }

    // The song's text with `line` inserted as line 3 (after the decompiler's first two lines).
    std::string textWithLine(const std::string& line) {
        std::string text = readText(dir_ / "short.txt");
        size_t at = 0;
        for (int i = 0; i < 2; ++i) at = text.find('\n', at) + 1;
        return text.insert(at, line + "\n");
    }

    std::vector<uint8_t> stream_;
};

TEST_F(CompileCommand, ASongSurvivesTheTripThroughItsText) {
    // Converts the song to text; with -o given, nothing may go to standard output.
    ASSERT_EQ(run("decompile short.song -o short.txt"), 0) << err_;
    EXPECT_EQ(out_, "");
    ASSERT_EQ(run("compile short.txt -o back.song"), 0) << err_;

    // The recompiled stream plays the same sound.
    ASSERT_EQ(run("render short.song --raw -o original.raw"), 0) << err_;
    // Both streams are rendered with the same raw settings, so equal bytes mean they sound the
    // same.
    ASSERT_EQ(run("render back.song --raw -o back.raw"), 0) << err_;
    EXPECT_EQ(readFile(dir_ / "back.raw"), readFile(dir_ / "original.raw"));

    // decompile reads either form, and the text is a fixed point.
    ASSERT_EQ(run("decompile short.txt -o again.txt"), 0) << err_;
    EXPECT_EQ(readText(dir_ / "again.txt"), readText(dir_ / "short.txt"));
    // Without -o the text goes to standard output, and it must equal the file written earlier.
    ASSERT_EQ(run("decompile back.song"), 0) << err_;
    EXPECT_EQ(out_, readText(dir_ / "short.txt")) << "decompile writes to standard output by default";
}

TEST_F(CompileCommand, DashReadsStandardInputAndWritesStandardOutput) {
    // The '<' in the command feeds the song file as standard input.
    ASSERT_EQ(run("decompile - -o - < short.song"), 0) << err_;
    const std::string text = out_;
    ASSERT_EQ(run("decompile short.song -o short.txt"), 0) << err_;
    EXPECT_EQ(text, readText(dir_ / "short.txt"));

    ASSERT_EQ(run("compile short.txt -o back.song"), 0) << err_;
    ASSERT_EQ(run("compile - -o - < short.txt"), 0) << err_;
    // The bytes piped to standard output must equal those the same command writes with -o.
    const std::vector<uint8_t> piped(out_.begin(), out_.end());
    EXPECT_EQ(piped, readFile(dir_ / "back.song"));

    // An error in text from standard input is named as such.
    const std::string bad = textWithLine("%%%");
    writeFile(dir_ / "bad.txt", std::vector<uint8_t>(bad.begin(), bad.end()));
    EXPECT_EQ(run("compile - -o - < bad.txt"), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_.rfind("trellis compile: standard input:3:", 0), 0u) << err_;
}

TEST_F(CompileCommand, AnErrorNamesFileLineColumnAndWritesNothing) {
    ASSERT_EQ(run("decompile short.song -o short.txt"), 0) << err_;
    const std::string bad = textWithLine("%%% not a statement");
    writeFile(dir_ / "bad.txt", std::vector<uint8_t>(bad.begin(), bad.end()));
    writeFile(dir_ / "keep.song", {'o', 'l', 'd'});
    // A listing of the directory taken before the failing runs, used to show they leave no files
    // behind.
    const std::vector<std::string> before = files();

    // Fails once over an existing file and once over a new name.
    for (const char* output : {"keep.song", "new.song"}) {
        EXPECT_EQ(run(std::string("compile bad.txt -o ") + output), 1) << output;
        EXPECT_TRUE(std::regex_search(err_, std::regex("^trellis compile: bad\\.txt:3:[0-9]+: "))) << err_;
    }
    EXPECT_EQ(readFile(dir_ / "keep.song"), (std::vector<uint8_t>{'o', 'l', 'd'})) << "the existing file is untouched";
    EXPECT_EQ(files(), before) << "no new or temporary file is left";
}

TEST_F(CompileCommand, ExitCodesFollowConvention) {
    // A stream cut to its first 100 bytes, which the text conversion must reject with an error
    // naming a section.
    writeFile(dir_ / "cut.song", std::vector<uint8_t>(stream_.begin(), stream_.begin() + 100));
    struct Case {
        const char* args;
        int status;
        const char* message;  // part of what stderr must say
    };
    // Help exits 0, bad command lines exit 2, and failures to read, parse or write exit 1.
    const Case cases[] = {
        {"compile --help", 0, ""},
        {"decompile --help", 0, ""},
        {"compile", 2, "TEXT is required"},
        {"compile short.txt", 2, "--output is required"},
        {"compile a.txt b.txt -o x.song", 2, "unexpected argument 'b.txt'"},
        {"compile short.txt -o x.song --loud", 2, "unknown option '--loud'"},
        {"decompile", 2, "SONG is required"},
        {"decompile short.song -o a.txt -o b.txt", 2, "--output"},
        {"compile missing.txt -o x.song", 1, "missing.txt"},
        {"compile short.song -o x.song", 1, "short.song is already a song stream"},
        {"decompile missing.song", 1, "missing.song"},
        {"decompile cut.song -o x.txt", 1, "cut.song: section"},
        {"decompile short.song -o no/such/dir/x.txt", 1, "no/such/dir/x.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args << "\n" << err_;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.args << "\n" << err_;
    }
    // No failing case may leave an output file.
    EXPECT_FALSE(fs::exists(dir_ / "x.song"));
    EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
}

}  // namespace
