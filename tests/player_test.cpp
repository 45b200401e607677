// The player's run sequence on the recording test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/audio/test_wave_out.h"
#include "sequencer/block_loop.h"
#include "player/run_sequence.h"
#include "song/loader.h"
#include "tests/support/song_files.h"
#include "tests/support/pcm_collector.h"

namespace {

const char kBanner[] = "\n Quenvale\n Tessiro and Hollvard / Brannock\n Mirefest\n\n";

TEST(RunPlayer, PlaysTheWholeSongAndPrintsOnlyTheBanner) {
    const std::vector<uint8_t> stream = song_files::songStream("short");
    TestWaveOut output(TestWaveOut::Pace::kInstant);

    testing::internal::CaptureStdout();
    const int status = runPlayer(stream.data(), stream.size(), output);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, kBanner);
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(output.unprepareCalls(), 2);
    EXPECT_EQ(output.preparedHeaders(), 0);
    EXPECT_EQ(output.resetCalls(), 0);
    EXPECT_EQ(output.doneCount(), output.writeCount());

    // The run filled the noise table last; rendering the same stream now gives the same PCM.
    SongPtr song = loadSong(stream.data(), stream.size());
    ASSERT_NE(song, nullptr);
    PcmCollector reference;
    renderSongBlocks(*song, reference);
    const std::vector<uint8_t> played = output.playedBytes();
    EXPECT_EQ(played.size(), static_cast<size_t>(song->orderCount) * 64 * song->samplesPerRow * 4);
    EXPECT_TRUE(played == reference.bytes());
}

TEST(RunPlayer, ReturnsZeroWithoutPlayingWhenNothingCanBePlayed) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        bool outputFails;
    };
    std::vector<uint8_t> truncated = song_files::songStream("short");
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"malformed stream", truncated, false},
        {"empty stream", {}, false},
        {"no audio output", song_files::songStream("short"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWaveOut output;
        output.failOpen(c.outputFails);
        testing::internal::CaptureStdout();
        const int status = runPlayer(c.stream.data(), c.stream.size(), output);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(printed, kBanner);
        EXPECT_EQ(output.prepareCalls(), 0);
        EXPECT_EQ(output.writeCount(), 0u);
    }
}

// A device that goes away (its writes fail) or stops playing (its blocks never complete) ends
// the run early: the output is reset and closed with no header left prepared, nothing but the
// banner is printed, and what was played before is the song's start. A stall is noticed after
// the queued audio's time plus the margin, here a short one.
TEST(RunPlayer, StopsQuietlyWhenTheDeviceFailsOrStalls) {
    struct Case {
        const char* name;
        size_t failWritesFrom;
        size_t stallFrom;
        size_t playedBlocks;   // completed before the device gave up
        size_t writeAttempts;  // none after the fault is noticed
    };
    constexpr size_t kNever = TestWaveOut::kNever;
    // short.song is 11 blocks: 10 full ones and 7224 frames.
    const Case cases[] = {
        {"write fails at the first block", 0, kNever, 0, 1},
        {"write fails mid-song", 4, kNever, 4, 5},
        {"write fails at the last block", 10, kNever, 10, 11},
        {"stalls at the first block", kNever, 0, 0, 2},
        {"stalls mid-song", kNever, 4, 4, 6},
        {"stalls at the last block, in the end wait", kNever, 10, 10, 11},
    };
    const std::vector<uint8_t> stream = song_files::songStream("short");
    SongPtr song = loadSong(stream.data(), stream.size());
    ASSERT_NE(song, nullptr);
    PcmCollector reference;
    renderSongBlocks(*song, reference);
    const std::vector<uint8_t> whole = reference.bytes();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWaveOut output(TestWaveOut::Pace::kInstant);
        output.failWritesFrom(c.failWritesFrom);
        output.stallFrom(c.stallFrom);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A short stall margin, but well beyond what a loaded machine delays a completed block.
        const int status = runPlayer(stream.data(), stream.size(), output, 500);
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(printed, kBanner);
        EXPECT_EQ(errors, "");
        EXPECT_FALSE(output.isOpen());
        EXPECT_EQ(output.resetCalls(), 1);
        EXPECT_EQ(output.preparedHeaders(), 0);
        EXPECT_EQ(output.writeAttempts(), c.writeAttempts);
        EXPECT_EQ(output.doneCount(), output.writeCount()) << "a written block was never reported";
        const std::vector<uint8_t> played = output.playedBytes();
        ASSERT_EQ(output.blocks().size(), c.playedBlocks);
        EXPECT_TRUE(std::equal(played.begin(), played.end(), whole.begin()));
    }
}

}  // namespace
