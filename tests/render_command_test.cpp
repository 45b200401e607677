// Runs the built `trellis render` on song files written here: output sizes and bytes, exit
// codes, and that a failed render leaves no file behind and no existing file damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sequencer/block_loop.h"
#include "core/noise_table.h"
#include "song/loader.h"
#include "songtext/song_text.h"
#include "tests/support/song_files.h"
#include "tests/support/pcm_collector.h"
#include "tests/support/shell_command.h"
#include "tests/support/tool_files.h"
#include "tools/wav_writer.h"

namespace {

namespace fs = std::filesystem;

using tool_files::readFile;
using tool_files::trellisBinary;
using tool_files::writeFile;

class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = trellisBinary();
        ASSERT_TRUE(fs::exists(binary_)) << "the trellis program is missing: " << binary_;
        dir_ = shell_command::makeTemporaryDirectory("trellis-render-test");
        ASSERT_FALSE(dir_.empty());
        stream_ = song_files::songStream("engine");
        writeFile(dir_ / "song.bin", stream_);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Exit status of `trellis render ARGS` run in the test directory, stdout to `out.stdout`.
    int run(const std::string& args) {
        using namespace shell_command;
        const std::string command =
            inDirectory(dir_) + quoted(binary_) + " render " + arguments(args) + " >out.stdout 2>out.stderr";
        return exitStatus(std::system(command.c_str()));
    }
    std::string errorText() {
        const std::vector<uint8_t> bytes = readFile(dir_ / "out.stderr");
        return std::string(bytes.begin(), bytes.end());
    }
    // Files in the test directory other than the ones a test made on purpose.
    std::vector<std::string> strayFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name != "song.bin" && name != "out.stdout" && name != "out.stderr" && name != "keep.wav") names.push_back(name);
        }
        return names;
    }

    fs::path binary_;
    fs::path dir_;
    std::vector<uint8_t> stream_;
};

// The first `frames` frames as the player renders them, as little-endian bytes.
std::vector<uint8_t> playerPcm(const std::vector<uint8_t>& stream, uint32_t frames) {
    PcmCollector collect;
    SongPtr song = loadSong(stream.data(), stream.size());
    EXPECT_TRUE(song);
    if (!song) return {};
    renderSongBlocks(*song, collect, frames);
    return collect.bytes();
}

TEST_F(RenderCommand, WavRawAndStdoutCarryThePlayersPcm) {
    ASSERT_EQ(run("song.bin -o out.wav --seconds 0.5"), 0) << errorText();
    const std::vector<uint8_t> wav = readFile(dir_ / "out.wav");
    constexpr uint32_t kFrames = 22050;
    ASSERT_EQ(wav.size(), kWavHeaderBytes + kFrames * 4);
    const auto header = wavHeader(kFrames * 4);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
    const std::vector<uint8_t> pcm(wav.begin() + kWavHeaderBytes, wav.end());
    EXPECT_EQ(pcm, playerPcm(stream_, kFrames));

    ASSERT_EQ(run("song.bin --raw --output=out.raw --seconds=0.5"), 0) << errorText();
    EXPECT_EQ(readFile(dir_ / "out.raw"), pcm);

    ASSERT_EQ(run("song.bin -o - --seconds 0.5"), 0) << errorText();
    EXPECT_EQ(readFile(dir_ / "out.stdout"), wav);

    // On one thread or two, the same bytes.
    for (const char* threads : {"1", "2"}) {
        ASSERT_EQ(run(std::string("song.bin -o threads.wav --seconds 0.5 --threads ") + threads), 0) << errorText();
        EXPECT_EQ(readFile(dir_ / "threads.wav"), wav) << threads << " threads";
    }
}

TEST_F(RenderCommand, WholeSongByDefaultAndShorterSongsAreNotPadded) {
    ASSERT_EQ(run("song.bin -o out.wav --seconds 999"), 0) << errorText();
    EXPECT_EQ(readFile(dir_ / "out.wav").size(), kWavHeaderBytes + 2u * 64 * 3675 * 4);
}

// The engine song with another order list, through its text.
std::vector<uint8_t> engineWithOrders(const std::string& orders) {
    const std::vector<uint8_t> stream = song_files::songStream("engine");
    SongPtr song = loadSong(stream.data(), stream.size());
    EXPECT_TRUE(song);
    if (!song) return {};
    std::string text = decompileSong(*song);
    text = text.substr(0, text.rfind("\norder ")) + "\norder " + orders + "\n";
    std::vector<uint8_t> result;
    TextError error;
    EXPECT_TRUE(compileSongText(text, "engine.txt", result, error)) << error.describe();
    return result;
}

TEST_F(RenderCommand, FromStartsAtAnOrderEntryAsIfTheOrderListBeganThere) {
    // Three entries, patterns 0 1 0; from entry 1 must sound like a song whose list is 1 0.
    const std::vector<uint8_t> full = engineWithOrders("pat0 pat1 pat0");
    writeFile(dir_ / "full.bin", full);
    writeFile(dir_ / "tail.bin", engineWithOrders("pat1 pat0"));

    ASSERT_EQ(run("full.bin --raw -o from.raw --from 1"), 0) << errorText();
    ASSERT_EQ(run("tail.bin --raw -o tail.raw"), 0) << errorText();
    const std::vector<uint8_t> from = readFile(dir_ / "from.raw");
    EXPECT_EQ(from.size(), 2u * 64 * 3675 * kPcmFrameBytes);
    EXPECT_EQ(from, readFile(dir_ / "tail.raw"));
    ASSERT_EQ(run("full.bin --raw -o start.raw --from 0 --seconds 1"), 0) << errorText();
    EXPECT_EQ(readFile(dir_ / "start.raw"), playerPcm(full, kSampleRate)) << "--from 0 is the default";

    // --seconds counts from the entry started at.
    ASSERT_EQ(run("full.bin --raw -o short.raw --from=1 --seconds 0.5"), 0) << errorText();
    EXPECT_EQ(readFile(dir_ / "short.raw"), std::vector<uint8_t>(from.begin(), from.begin() + 22050 * kPcmFrameBytes));
}

TEST_F(RenderCommand, UsageErrorsExitTwo) {
    const char* cases[] = {
        "",
        "song.bin",
        "-o out.wav",
        "song.bin -o",
        "song.bin -o out.wav --seconds",
        "song.bin -o out.wav --seconds -1",
        "song.bin -o out.wav --seconds 1x",
        "song.bin -o out.wav --seconds nan",
        "song.bin -o out.wav --loud",
        "song.bin other.bin -o out.wav",
        "song.bin -o a.wav -o b.wav",
        "song.bin -o out.wav --from",
        "song.bin -o out.wav --from x",
        "song.bin -o out.wav --from -1",
        "song.bin -o out.wav --from 2",  // the song has two order entries
        "song.bin -o out.wav --threads 0",
        "song.bin -o out.wav --threads 3",
    };
    for (const char* args : cases) {
        EXPECT_EQ(run(args), 2) << "'" << args << "'";
        EXPECT_FALSE(errorText().empty()) << "'" << args << "'";
    }
    EXPECT_TRUE(strayFiles().empty());
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(readFile(dir_ / "out.stdout").size(), 0u);
}

TEST_F(RenderCommand, FailuresExitOneAndLeaveNoFileBehind) {
    std::vector<uint8_t> truncated(stream_.begin(), stream_.begin() + 100);
    writeFile(dir_ / "cut.bin", truncated);
    writeFile(dir_ / "keep.wav", {'o', 'l', 'd'});

    struct Case {
        const char* args;
        const char* message;  // part of what stderr must say
    };
    const Case cases[] = {
        {"cut.bin -o keep.wav", "cut.bin"},
        {"missing.bin -o keep.wav", "missing.bin"},
        {"song.bin -o no/such/dir/out.wav", "no/such/dir/out.wav"},
        {"song.bin -o . --seconds 0.1", "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_NE(errorText().find(c.message), std::string::npos) << c.args << ": " << errorText();
    }
    // A write that fails halfway (here at a file size limit of 64 KiB) is reported, and the
    // partial output is removed. Windows has no file size limit that a shell can set.
#ifndef _WIN32
    {
        const std::string command = "cd '" + dir_.string() + "' && ulimit -f 64 && '" + binary_.string() +
                                    "' render song.bin -o keep.wav 2>out.stderr";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(errorText().find("keep.wav"), std::string::npos) << errorText();
    }
#endif
    EXPECT_EQ(readFile(dir_ / "keep.wav"), (std::vector<uint8_t>{'o', 'l', 'd'})) << "the existing file is untouched";
    fs::remove(dir_ / "cut.bin");
    EXPECT_TRUE(strayFiles().empty());
}

}  // namespace
