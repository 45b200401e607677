// The player's run sequence on the recording test output.
#include <gtest/gtest.h>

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

}  // namespace
