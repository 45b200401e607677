/*
 * Tests the song clock, the conversion of float frames to 16-bit PCM and the block renderer.
 * advanceClock moves the play position by rows of samplesPerRow frames, 64 rows to a pattern, and
 * wraps the order. Master units that write known values show how conversion truncates and wraps.
 * Whole-song renders check that splitting the same frames into blocks of any size gives the same
 * PCM. They also check that the song ends back at order 0, row 0, and that the next block starts
 * the first note again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sequencer/block_loop.h"
#include "sequencer/block_renderer.h"
#include "tests/sequencer_fixtures.h"
#include "tests/support/pcm_collector.h"

namespace {

using fixtures::setCell;
using fixtures::slideParam;

TEST(SongClock, AdvanceTable) {
    struct Case {
        const char* what;
        int32_t samplesPerRow, orderCount;
        PlayPosition from;
        int32_t frames;
        PlayPosition want;
    };
    // Tracing the second case: 675 frames finish row 62, and the remaining 10353 are 2 rows of
    // 3675 plus 3003. Passing row 63 gives order 3, row 1, sample 3003.
    const Case cases[] = {
        {"three rows and three samples", 3675, 4, {0, 5, 0}, 11028, {0, 8, 3}},
        {"crossing row 63 takes the next order", 3675, 4, {2, 62, 3000}, 11028, {3, 1, 3003}},
        {"the last order wraps to 0", 3675, 3, {2, 63, 3674}, 1, {0, 0, 0}},
        {"exactly to the row end", 3675, 4, {0, 5, 3000}, 675, {0, 6, 0}},
        {"zero frames", 3675, 4, {1, 7, 9}, 0, {1, 7, 9}},
        {"a short block inside a row", 1837, 1, {0, 0, 10}, 100, {0, 0, 110}},
        {"single order wraps to itself", 200, 1, {0, 63, 150}, 11028, {0, 54, 178}},
        // Beyond the player's limits (a block holding two pattern ends) the order still comes
        // from blockStart: both ends give blockStart.order + 1.
        {"two pattern ends in one block", 100, 8, {3, 60, 0}, 11028, {4, 42, 28}},
    };
    for (const Case& c : cases) {
        SongPtr song = createSong();
        song->samplesPerRow = c.samplesPerRow;
        song->orderCount = c.orderCount;
        song->position = c.from;
        // The new order is computed from blockStart, so it must match the start position.
        song->blockStart = c.from;
        advanceClock(*song, c.frames);
        EXPECT_EQ(song->position.order, c.want.order) << c.what;
        EXPECT_EQ(song->position.row, c.want.row) << c.what;
        EXPECT_EQ(song->position.rowSample, c.want.rowSample) << c.what;
    }
}

// A master unit that outputs the values of `gFeed`, one frame per value.
std::vector<float> gFeed;
void feedUnit(EffectUnit& unit, int32_t frameCount) {
    for (int32_t i = 0; i < frameCount; ++i) unit.output[i] = StereoFrame{gFeed[i], -gFeed[i]};
}

std::vector<int16_t> convert(const std::vector<float>& values) {
    gFeed = values;
    SongPtr song = createSong();
    song->orderCount = 1;
    fixtures::addUnit(*song, kMasterBus, feedUnit);
    // The buffer is filled with 12345 beforehand, so a sample that is never written shows. The
    // right channel gets the negated value.
    std::vector<int16_t> pcm(values.size() * 2, 12345);
    renderBlock(*song, pcm.data(), static_cast<int32_t>(values.size()));
    return pcm;
}

TEST(PcmConversion, TruncatesAndWrapsInsteadOfClipping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int16_t left, right;
    };
    // Each value is multiplied by 32767, truncated toward zero to int32, and only the low 16 bits
    // are kept. For example, -1.1 gives -36043, and its low 16 bits read as 29493.
    const Case cases[] = {
        {0.0f, 0, 0},
        {1.0f, 32767, -32767},
        {-1.0f, -32767, 32767},
        {0.5f, 16383, -16383},
        {1.1f, -29493, 29493},           // 36043.7 -> 36043 -> low 16 bits
        {3.0f, 32765, -32765},           // 98301 = 0x17FFD
        {65537.0f, 32767, -32767},       // 2147450879 still fits in int32: 0x7FFF7FFF
        // Beyond int32 (and NaN, infinities): INT32_MIN, whose low 16 bits are 0.
        {70000.0f, 0, 0},
        {1e30f, 0, 0},
        {nan, 0, 0},
        {inf, 0, 0},
    };
    std::vector<float> values;
    for (const Case& c : cases) values.push_back(c.value);
    const std::vector<int16_t> pcm = convert(values);
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(pcm[2 * i], cases[i].left) << cases[i].value;
        EXPECT_EQ(pcm[2 * i + 1], cases[i].right) << -cases[i].value;
    }
}

TEST(PcmConversion, ProductIsFormedInDouble) {
    // Values just below k / 32767 whose float product would round up to k.
    std::vector<float> values;
    for (int k = 1; k < 3000 && values.size() < 20; ++k) {
        // Starting from k / 32767, v steps down until its double product falls below k. It is kept
        // only if the float product still rounds up to k, so truncation in float would give k and
        // truncation in double gives k - 1.
        float v = static_cast<float>(k / 32767.0);
        while (static_cast<double>(v) * 32767.0 >= k) v = std::nextafter(v, 0.0f);
        if (static_cast<float>(v * 32767.0f) >= static_cast<float>(k)) values.push_back(v);
    }
    ASSERT_FALSE(values.empty());
    const std::vector<int16_t> pcm = convert(values);
    for (size_t i = 0; i < values.size(); ++i) {
        // The expected value is the double product truncated to an integer.
        EXPECT_EQ(pcm[2 * i], static_cast<int16_t>(static_cast<double>(values[i]) * 32767.0)) << values[i];
    }
}

TEST(BlockRenderer, SilentSongGivesZerosAndMovesTheClock) {
    SongPtr song = fixtures::emptySong(3675);
    // The buffer starts at 7, so any sample left unwritten would fail the check.
    std::vector<int16_t> pcm(2 * kBlockFrames, 7);
    renderBlock(*song, pcm.data(), kBlockFrames);
    for (int16_t sample : pcm) ASSERT_EQ(sample, 0);
    // 11028 frames at 3675 a row are 3 rows and 3 samples. blockStart keeps the row where the
    // block began.
    EXPECT_EQ(song->position.row, 3);
    EXPECT_EQ(song->position.rowSample, 3);
    EXPECT_EQ(song->blockStart.row, 0);
}

TEST(BlockRenderer, OddBlockSizesGiveTheSamePcm) {
    SongPtr reference = fixtures::busySong();
    const int64_t frames = 3LL * 64 * 180 + 5000;
    const std::vector<int16_t> want = fixtures::renderFrames(*reference, frames, {kBlockFrames});
    bool sounds = false;
    for (int16_t sample : want) sounds = sounds || sample != 0;
    ASSERT_TRUE(sounds);
    // The schedules include sizes of 1 and 11027 and an uneven first block, so blocks start at
    // many different offsets within rows and patterns.
    const std::vector<std::vector<int32_t>> schedules = {{1, 7, 173, 4099, 11027, 333}, {2}, {5000, 11028, 1}};
    for (const auto& schedule : schedules) {
        SongPtr song = fixtures::busySong();
        EXPECT_EQ(fixtures::renderFrames(*song, frames, schedule), want) << "first block size " << schedule[0];
    }
}

TEST(BlockRenderer, WholeSongEndsAtTheStartAndTheNextBlockReplaysOrderZero) {
    SongPtr song = fixtures::emptySong(3675);
    fixtures::setInstrument(*song, 0, fixtures::constantOne);
    song->channels[0].volume = 1.0f;
    song->orderCount = 2;
    song->orders[1] = 0;
    // Both orders play pattern 0, so this note on channel 0 starts at row 0 of each, and the
    // release follows one row later.
    setCell(*song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
    setCell(*song, 0, 0, 1, RowCommand::Release);

    PcmCollector sink;
    renderSongBlocks(*song, sink);
    // The song has 2 x 64 x 3675 = 470400 frames. That makes 42 full blocks of kBlockFrames and a
    // last block of 7224 frames, with 4 bytes a frame.
    EXPECT_EQ(sink.samples.size() * 2, 2ull * 64 * 3675 * 4);
    EXPECT_EQ(sink.blocks.size(), 43u);
    EXPECT_EQ(sink.blocks.back(), 2 * 64 * 3675 - 42 * kBlockFrames);
    EXPECT_EQ(song->position.order, 0);
    EXPECT_EQ(song->position.row, 0);
    EXPECT_EQ(song->position.rowSample, 0);

    Voice& voice = song->channels[0].voices[0];
    const int32_t timeBefore = voice.time;
    std::vector<int16_t> pcm(2 * 100);
    renderBlock(*song, pcm.data(), 100);
    EXPECT_EQ(voice.active, 1);
    // A smaller time shows that the voice was started again by the note at order 0, row 0, and was
    // not left running on from before.
    EXPECT_LT(voice.time, timeBefore) << "the note of order 0, row 0 started again";
}

}  // namespace
