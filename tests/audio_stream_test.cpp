// The double-buffered audio stream on the recording test output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "effects/bus.h"
#include "player/audio/test_wave_out.h"
#include "player/audio_stream.h"
#include "sequencer/block_loop.h"
#include "core/noise_table.h"
#include "tests/support/pcm_collector.h"

namespace {

// A master unit whose output counts frames, so that every frame of the song is different and
// a lost, repeated or reordered block shows in the PCM.
void countingOutput(EffectUnit& unit, int32_t frameCount) {
    // writeIndex lives on the unit, so the count carries on from one call to the next and one
    // block continues where the last ended. The two moduli differ, so a repeated or reordered
    // block changes both channels, and both stay inside (-1, 1).
    for (int32_t i = 0; i < frameCount; ++i) {
        const int32_t n = unit.writeIndex++;
        unit.output[i] = {static_cast<float>(n % 30000) / 32768.0f, -static_cast<float>(n % 7919) / 32768.0f};
    }
}

// The song has no instruments and only one master unit, so its sound is the frame count alone. Its
// length is orderCount x 64 rows x samplesPerRow frames. The unit's process is replaced by
// countingOutput, whatever type 0 would do.
SongPtr countingSong(int32_t orderCount, int32_t samplesPerRow) {
    SongPtr song = createSong();
    song->orderCount = orderCount;
    song->patternCount = 1;
    song->samplesPerRow = samplesPerRow;
    std::unique_ptr<EffectUnit> unit = createEffectUnit(EffectType{0});
    unit->process = countingOutput;
    appendEffectUnit(song->buses[kMasterBus], std::move(unit));
    return song;
}

// This is the reference PCM: the same song rendered straight into a collector, without the audio
// stream. It is built fresh, so writeIndex starts again at 0, as it does for the song that is
// played.
std::vector<uint8_t> renderedBytes(int32_t orderCount, int32_t samplesPerRow) {
    SongPtr song = countingSong(orderCount, samplesPerRow);
    PcmCollector sink;
    renderSongBlocks(*song, sink);
    return sink.bytes();
}

// Waits until every written block has been reported done, as the player's end wait would;
// false if that has not happened within ten seconds (the end wait would hang).
bool waitUntilDrained(const AudioStream& stream, const TestWaveOut& output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both sides have to settle. The stream's two headers must both be done, and the device must
    // have reported every block it was given. A poll every millisecond keeps the ten-second limit
    // cheap.
    while (countDoneBlocks(stream) < 2 || output.doneCount() < output.writeCount()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class AudioStreamTest : public ::testing::Test {};

// blockCount is the number of writes the device should see. lastBlockBytes is the size of the
// final write, at 4 bytes a frame (two 16-bit samples).
struct SongShape {
    const char* name;
    int32_t orderCount;
    int32_t samplesPerRow;
    size_t blockCount;
    uint32_t lastBlockBytes;
};

TEST_F(AudioStreamTest, PlaysEveryFrameOnceInAlternatingBlocks) {
    const SongShape shapes[] = {
        // 64 x 2757 = 16 x 11028 frames: ends with a full block.
        {"whole blocks", 1, 2757, 16, kStreamBlockBytes},
        // 2 x 64 x 3675 = 42 full blocks and 7224 frames.
        {"shorter last block", 2, 3675, 43, 7224 * 4},
        // 64 x 500 = 2 x 11028 + 9944 frames.
        {"three blocks", 1, 500, 3, 9944 * 4},
        // 64 x 150 = 9600 frames: a single block, the other header is never written.
        {"one block", 1, 150, 1, 9600 * 4},
    };
    const std::vector<TestWaveOut::Pace> paces = {TestWaveOut::Pace::kInstant, TestWaveOut::Pace::kRealTime};
    for (const SongShape& shape : shapes) {
        // Each shape runs once per pace, so both a device that finishes blocks at once and one
        // that keeps real time are covered.
        for (TestWaveOut::Pace pace : paces) {
            // Real-time pace only for the shortest songs, to keep the test quick.
            if (pace == TestWaveOut::Pace::kRealTime && shape.blockCount > 3) continue;
            SCOPED_TRACE(shape.name);
            SongPtr song = countingSong(shape.orderCount, shape.samplesPerRow);
            TestWaveOut output(pace);
            AudioStream stream;
            // A return of 0 is success; the failed open below returns 1.
            ASSERT_EQ(openAudioStream(stream, output), 0);
            EXPECT_EQ(playSong(stream, *song), 0);
            // The last blocks can still be playing when playSong returns, so the counts below are
            // read only after the drain.
            ASSERT_TRUE(waitUntilDrained(stream, output)) << "a block never counted as done";

            const std::vector<TestWaveOut::Block> blocks = output.blocks();
            ASSERT_EQ(blocks.size(), shape.blockCount);
            for (size_t i = 0; i < blocks.size(); ++i) {
                // With only two headers, block i must reuse the buffer of header i % 2.
                EXPECT_EQ(blocks[i].data, stream.headers[i % 2].data) << "block " << i;
                // Every block but the last is full, at kStreamBlockBytes.
                const uint32_t expected = i + 1 == blocks.size() ? shape.lastBlockBytes : kStreamBlockBytes;
                EXPECT_EQ(blocks[i].bytes.size(), expected) << "block " << i;
            }
            const std::vector<uint8_t> played = output.playedBytes();
            // For the shorter-last-block shape this is 2 x 64 x 3675 x 4 = 1,881,600 bytes.
            EXPECT_EQ(played.size(), static_cast<size_t>(shape.orderCount) * 64 * shape.samplesPerRow * 4);
            EXPECT_TRUE(played == renderedBytes(shape.orderCount, shape.samplesPerRow));

            // Two headers allow at most two blocks in the device at once.
            EXPECT_LE(output.maxInFlight(), 2);
            EXPECT_EQ(output.doneCount(), blocks.size());
            // Every wait took the count of one done message: one count is left over.
            EXPECT_TRUE(stream.semaphore->try_acquire());
            // The count taken by the check is given back, so the stream is closed as it stood.
            EXPECT_FALSE(stream.semaphore->try_acquire());
            stream.semaphore->release();
            closeAudioStream(stream);
        }
    }
}

TEST_F(AudioStreamTest, QueuesTwoBlocksThenWaitsForTheOlderOne) {
    SongPtr song = countingSong(1, 2757);  // 16 blocks
    // kOnRequest finishes a block only when completeOne is called, so the test sets the pace of
    // playback. playSong therefore runs on a thread of its own, because it blocks on its waits.
    TestWaveOut output(TestWaveOut::Pace::kOnRequest);
    AudioStream stream;
    ASSERT_EQ(openAudioStream(stream, output), 0);
    std::thread player([&] { playSong(stream, *song); });

    // The first wait passes at once: two blocks go out before anything has been played.
    ASSERT_TRUE(output.waitForWrites(2, 5000));
    // Both headers are queued, so no third write can come until one of them finishes.
    EXPECT_FALSE(output.waitForWrites(3, 200));
    EXPECT_EQ(output.writeCount(), 2u);

    // Each played block lets exactly one more be rendered, into the block just played.
    for (size_t played = 1; played <= 3; ++played) {
        output.completeOne();
        ASSERT_TRUE(output.waitForWrites(2 + played, 5000));
        EXPECT_FALSE(output.waitForWrites(3 + played, 100));
        // Tracing the first round: the first completion frees header 0, and block 3 is written
        // there. The next round writes into header 1, and so on in turn.
        EXPECT_EQ(output.blocks().back().data, stream.headers[(played - 1) % 2].data);
    }
    // This gives at least one completion for each of the 13 blocks still to play, so playSong can
    // reach the end.
    for (int i = 0; i < 16; ++i) output.completeOne();
    player.join();
    ASSERT_TRUE(waitUntilDrained(stream, output));
    EXPECT_EQ(output.writeCount(), 16u);
    // Exactly two, because both headers were queued before anything played.
    EXPECT_EQ(output.maxInFlight(), 2);
    closeAudioStream(stream);
}

TEST_F(AudioStreamTest, DrainReturnsOnceTheLastBlockHasPlayed) {
    SongPtr song = countingSong(1, 500);  // 3 blocks
    TestWaveOut output(TestWaveOut::Pace::kOnRequest);
    AudioStream stream;
    ASSERT_EQ(openAudioStream(stream, output), 0);
    std::atomic<bool> drained{false};
    int drainStatus = -1;
    std::thread player([&] {
        playSong(stream, *song);
        drainStatus = drainAudioStream(stream);
        drained = true;
    });
    // Two completions let the third and last block be written. That block then stays queued until
    // the completion below.
    output.completeOne();
    output.completeOne();
    ASSERT_TRUE(output.waitForWrites(3, 5000));
    // This gives a drain that returns too early time to do so, so that the check below would see
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(drained) << "the drain returned with the last block still queued";
    output.completeOne();
    player.join();
    EXPECT_EQ(drainStatus, 0);
    EXPECT_EQ(stream.fault, StreamFault::kNone);
    // After the drain both headers are back in the done state.
    EXPECT_EQ(countDoneBlocks(stream), 2);
    // The drain gave its count back: exactly one is left, as after a plain wait.
    EXPECT_TRUE(stream.semaphore->try_acquire());
    EXPECT_FALSE(stream.semaphore->try_acquire());
    stream.semaphore->release();
    closeAudioStream(stream);
    // The drain waits for the last block to play; it does not reset the device to cut the wait
    // short.
    EXPECT_EQ(output.resetCalls(), 0);
}

TEST_F(AudioStreamTest, OnlyDoneMessagesReleaseTheSemaphore) {
    SongPtr song = countingSong(1, 2757);
    TestWaveOut output(TestWaveOut::Pace::kInstant);
    // Before each done message, the device sends other message values. If any of them released the
    // semaphore, the count left over at the end would be more than one, or more than two blocks
    // would be in flight.
    output.sendBeforeEachDone({kWaveOpenMessage, kWaveCloseMessage, 0, 958, 0xFFFFFFFFu});
    AudioStream stream;
    ASSERT_EQ(openAudioStream(stream, output), 0);
    playSong(stream, *song);
    ASSERT_TRUE(waitUntilDrained(stream, output));
    EXPECT_LE(output.maxInFlight(), 2);
    EXPECT_TRUE(stream.semaphore->try_acquire());
    EXPECT_FALSE(stream.semaphore->try_acquire());
    stream.semaphore->release();
    EXPECT_TRUE(output.playedBytes() == renderedBytes(1, 2757));
    closeAudioStream(stream);
}

TEST_F(AudioStreamTest, OpenPreparesBothBlocksAsDone) {
    TestWaveOut output;
    AudioStream stream;
    ASSERT_EQ(openAudioStream(stream, output), 0);
    EXPECT_EQ(stream.device, &output);
    EXPECT_EQ(stream.currentBlock, 0);
    for (int k = 0; k < 2; ++k) {
        const WaveHeader& header = stream.headers[k];
        // Both headers point into one buffer, 44112 bytes (one block) apart. They start prepared
        // and done, so the first two waits of playSong pass at once.
        EXPECT_EQ(header.data, reinterpret_cast<char*>(stream.buffer.get()) + k * 44112);
        EXPECT_EQ(header.bufferLength, 44112u);
        // A user of 0 marks a prepared header; close sets it to kHeaderNotPrepared.
        EXPECT_EQ(header.user, 0u);
        EXPECT_EQ(headerFlags(header) & (kHeaderDone | kHeaderPrepared), kHeaderDone | kHeaderPrepared);
    }
    EXPECT_EQ(countDoneBlocks(stream), 2);
    closeAudioStream(stream);
}

TEST_F(AudioStreamTest, CloseUnpreparesThenReleasesEverything) {
    TestWaveOut output;
    AudioStream stream;
    ASSERT_EQ(openAudioStream(stream, output), 0);
    closeAudioStream(stream);
    // Close unprepares both headers, closes the device and frees the semaphore and the buffer.
    EXPECT_EQ(output.unprepareCalls(), 2);
    EXPECT_FALSE(output.isOpen());
    EXPECT_EQ(stream.device, nullptr);
    EXPECT_EQ(stream.semaphore, nullptr);
    EXPECT_EQ(stream.buffer, nullptr);
    for (const WaveHeader& header : stream.headers) {
        EXPECT_EQ(header.user, kHeaderNotPrepared);
        EXPECT_EQ(headerFlags(header) & kHeaderPrepared, 0u);
    }
}

TEST_F(AudioStreamTest, FailedOpenLeavesNoDevice) {
    TestWaveOut output;
    output.failOpen(true);
    AudioStream stream;
    // The open fails before any header is prepared, so both keep kHeaderNotPrepared.
    EXPECT_EQ(openAudioStream(stream, output), 1);
    EXPECT_EQ(stream.device, nullptr);
    EXPECT_EQ(output.prepareCalls(), 0);
    for (const WaveHeader& header : stream.headers) EXPECT_EQ(header.user, kHeaderNotPrepared);
}

TEST(PlatformSemaphore, TimedWaitTakesACountOrGivesUp) {
    // The first acquire succeeds and the second fails, which shows that the semaphore starts with
    // one count.
    PlatformSemaphore semaphore(1, 2);
    ASSERT_TRUE(semaphore.valid());
    EXPECT_TRUE(semaphore.try_acquire_for(std::chrono::milliseconds(0)));
    EXPECT_FALSE(semaphore.try_acquire_for(std::chrono::milliseconds(0)));
    // With no count left, a 20 ms wait gives up.
    EXPECT_FALSE(semaphore.try_acquire_for(std::chrono::milliseconds(20)));
    // A count given while the wait is on ends it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        semaphore.release();
    });
    // The 30-second limit is only an upper bound; the release after 20 ms ends the wait.
    EXPECT_TRUE(semaphore.try_acquire_for(std::chrono::seconds(30)));
    releaser.join();
    EXPECT_FALSE(semaphore.try_acquire());
}

// The header bookkeeping that every backend shares.
TEST(WaveHeaderFlags, PrepareKeepsTheDoneFlagAndWriteClearsIt) {
    char data[16] = {};
    struct Case {
        const char* name;
        uint32_t before;
        uint32_t afterPrepare;
    };
    // Prepare keeps only the done bit of what was there and adds prepared. The queued bit and any
    // other bit are cleared.
    const Case cases[] = {
        {"done before prepare stays done", kHeaderDone, kHeaderDone | kHeaderPrepared},
        {"not done stays not done", 0, kHeaderPrepared},
        {"stray bits are dropped", kHeaderDone | kHeaderInQueue | 0x100, kHeaderDone | kHeaderPrepared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveHeader header;
        header.data = data;
        header.bufferLength = sizeof data;
        header.flags = c.before;
        ASSERT_EQ(markHeaderPrepared(header), 0);
        EXPECT_EQ(headerFlags(header), c.afterPrepare);

        // A write needs a prepared header and bytesToPlay no larger than bufferLength, as the
        // checks at the end show.
        header.bytesToPlay = 8;
        ASSERT_EQ(markHeaderQueued(header), 0);
        EXPECT_FALSE(headerDone(header));
        EXPECT_NE(markHeaderQueued(header), 0) << "written twice while queued";
        EXPECT_NE(markHeaderUnprepared(header), 0) << "unprepared while queued";
        // Playing sets done again and clears queued, so the header can be unprepared.
        markHeaderPlayed(header);
        EXPECT_EQ(headerFlags(header), kHeaderDone | kHeaderPrepared);
        EXPECT_EQ(markHeaderUnprepared(header), 0);
        // Unprepare clears prepared but keeps done.
        EXPECT_EQ(headerFlags(header), kHeaderDone);
    }

    WaveHeader unprepared;
    unprepared.data = data;
    unprepared.bufferLength = sizeof data;
    EXPECT_NE(markHeaderQueued(unprepared), 0) << "written without prepare";
    WaveHeader tooLong = unprepared;
    ASSERT_EQ(markHeaderPrepared(tooLong), 0);
    tooLong.bytesToPlay = sizeof data + 4;
    EXPECT_NE(markHeaderQueued(tooLong), 0) << "more bytes than the buffer holds";
    WaveHeader noBuffer;
    // A header with no buffer cannot be prepared.
    EXPECT_NE(markHeaderPrepared(noBuffer), 0);
}

}  // namespace
