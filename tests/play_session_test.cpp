// trellis play's playback on the recording test output: a song played to its end, a stop
// request, and an audio device that fails or stops playing, each ending with the device
// closed, what it says on stderr and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "player/audio/test_wave_out.h"
#include "sequencer/block_loop.h"
#include "song/loader.h"
#include "tests/support/pcm_collector.h"
#include "tests/support/shell_command.h"
#include "tests/support/song_files.h"
#include "tests/support/tool_files.h"
#include "tools/messages.h"
#include "tools/platform.h"
#include "tools/play_session.h"

namespace {

constexpr size_t kNever = TestWaveOut::kNever;

SongPtr shortSong() {
    const std::vector<uint8_t> stream = song_files::songStream("short");
    return loadSong(stream.data(), stream.size());
}

TEST(PlayOnOutput, EndsWithTheDeviceClosedAndSaysWhyItStoppedEarly) {
    struct Case {
        const char* name;
        size_t failWritesFrom;
        size_t stallFrom;
        std::sig_atomic_t stop;
        int status;
        std::string errors;
        size_t playedBlocks;
    };
    // short.song is 11 blocks of 0.25 s: 10 full ones and 7224 frames.
    const Case cases[] = {
        {"played to the end", kNever, kNever, 0, 0, "", 11},
        {"stopped after the first block", kNever, kNever, 1, kInterruptedStatus, "", 1},
        {"write fails at the first block", 0, kNever, 0, 1, "trellis play: the audio device failed at 0:00.0 (block 0)\n",
         0},
        {"write fails mid-song", 4, kNever, 0, 1, "trellis play: the audio device failed at 0:01.0 (block 4)\n", 4},
        {"stalls mid-song", kNever, 4, 0, 1, "trellis play: the audio device stopped playing at 0:01.0 (block 4)\n", 4},
        {"stalls at the last block", kNever, 10, 0, 1,
         "trellis play: the audio device stopped playing at 0:02.5 (block 10)\n", 10},
        {"stop requested, then the queued block stalls", kNever, 0, 1, 1,
         "trellis play: the audio device stopped playing at 0:00.0 (block 0)\n", 0},
    };
    SongPtr reference = shortSong();
    ASSERT_NE(reference, nullptr);
    PcmCollector collector;
    renderSongBlocks(*reference, collector);
    const std::vector<uint8_t> whole = collector.bytes();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song = shortSong();
        TestWaveOut output(TestWaveOut::Pace::kInstant);
        output.failWritesFrom(c.failWritesFrom);
        output.stallFrom(c.stallFrom);
        PlaySettings settings;
        settings.name = "short.song";
        settings.stallMarginMs = 500;  // short, but well beyond a loaded machine's delays
        const volatile std::sig_atomic_t stop = c.stop;

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        setMessageSource("trellis play");  // as the command sets it
        const int status = playOnOutput(output, song, settings, nullptr, stop);
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(printed, "") << "no progress line off a terminal";
        EXPECT_FALSE(output.isOpen());
        EXPECT_EQ(output.preparedHeaders(), 0);
        EXPECT_EQ(output.resetCalls(), c.status == 1 ? 1 : 0) << "only a failed device is reset";
        EXPECT_EQ(output.doneCount(), output.writeCount());
        const std::vector<uint8_t> played = output.playedBytes();
        ASSERT_EQ(output.blocks().size(), c.playedBlocks);
        EXPECT_TRUE(std::equal(played.begin(), played.end(), whole.begin()));
        if (c.status == 0) {
            EXPECT_EQ(played.size(), whole.size());
        }
    }
}

// play's Ctrl-C handler is not installed over a Ctrl-C ignored at start (a shell's background
// job, or a caller that wants playing not to be interrupted).
volatile std::sig_atomic_t interruptCalls = 0;

TEST(PlayOnOutput, ACtrlCIgnoredAtStartStaysIgnored) {
    const auto count = [](int) { interruptCalls = interruptCalls + 1; };
    std::signal(SIGINT, SIG_IGN);
    setInterruptHandler(count);
    std::raise(SIGINT);
    restoreInterruptHandler();
    EXPECT_EQ(interruptCalls, 0);
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_IGN) << "restored as it was";

    setInterruptHandler(count);
    std::raise(SIGINT);
    restoreInterruptHandler();
    EXPECT_EQ(interruptCalls, 1);
}

TEST(PlayOnOutput, AnOutputThatCannotBeOpenedIsReported) {
    SongPtr song = shortSong();
    ASSERT_NE(song, nullptr);
    TestWaveOut output;
    output.failOpen(true);
    const volatile std::sig_atomic_t stop = 0;
    testing::internal::CaptureStderr();
    setMessageSource("trellis play");
    const int status = playOnOutput(output, song, PlaySettings{}, nullptr, stop);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "trellis play: cannot open the default audio output\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.prepareCalls(), 0);
}

// What --watch says while playing starts with the command, as every message does: a reload, and
// a file that is gone (once) while the last song that loaded plays on to its end.
TEST(PlayOnOutput, WatchMessagesStartWithTheCommand) {
    const std::filesystem::path dir = shell_command::makeTemporaryDirectory("trellis-play-session");
    ASSERT_FALSE(dir.empty());
    tool_files::writeFile(dir / "short.song", song_files::songStream("short"));
    struct Case {
        const char* file;  // watched; the song played was read from it before
        std::string errors;
    };
    const Case cases[] = {
        {"short.song", "trellis play: reloaded short.song at order entry 0\n"},
        {"removed.song", "trellis play: short.song was removed; the last version that loaded plays on\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (dir / c.file).string();
        // As last seen, the file was another: the first check finds it changed, or gone.
        SongWatch watch(path, FileState{true, 1, 1}, wholeFileReader(path));
        SongPtr song = shortSong();
        ASSERT_NE(song, nullptr);
        TestWaveOut output(TestWaveOut::Pace::kInstant);
        PlaySettings settings;
        settings.songPath = path;
        settings.name = "short.song";
        const volatile std::sig_atomic_t stop = 0;
        testing::internal::CaptureStderr();
        setMessageSource("trellis play");
        const int status = playOnOutput(output, song, settings, &watch, stop);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
        EXPECT_EQ(status, 0);
        // To the end: the reloaded song from the start of its entry, after the first block.
        EXPECT_EQ(output.blocks().size(), c.errors.find("reloaded") != std::string::npos ? 12u : 11u);
        freeSong(std::move(song));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
