// Digests of rendered PCM, to catch changes of the output that nobody meant to make. When a
// change of the sound is intended, run with TRELLIS_UPDATE_GOLDENS=1: the test prints the new
// digests and fails, so that they are copied into this file on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/noise_table.h"
#include "core/shortcuts.h"
#include "sequencer/block_loop.h"
#include "song/loader.h"
#include "tests/sequencer_fixtures.h"
#include "tests/support/pcm_collector.h"
#include "tests/support/song_files.h"

namespace {

bool updatingGoldens() {
    const char* value = std::getenv("TRELLIS_UPDATE_GOLDENS");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

void expectDigest(const char* name, const std::vector<int16_t>& pcm, uint64_t golden) {
    const uint64_t digest = fixtures::fnv1a64(pcm.data(), pcm.size() * sizeof(int16_t));
    if (updatingGoldens()) {
        std::printf("golden %s = 0x%016" PRIx64 "ull\n", name, digest);
        ADD_FAILURE() << "TRELLIS_UPDATE_GOLDENS is set: copy the printed digest into the test";
        return;
    }
    EXPECT_EQ(digest, golden) << name << ": the rendered PCM changed (digest 0x" << std::hex << digest << ")";
}

// The noise table comes from the C library's rand(), and msvcrt's (state * 214013 + 2531011,
// bits 16..30) is not glibc's: a song with noise has one digest per C library. Rendered with
// msvcrt's rand on Linux, such a song gives the Windows digest.
constexpr uint64_t noiseDigest([[maybe_unused]] uint64_t glibc, [[maybe_unused]] uint64_t msvcrt) {
#ifdef _WIN32
    return msvcrt;
#else
    return glibc;
#endif
}

// The engine song, or without the effect settings whose output depends on where blocks start.
SongPtr loadEngineSong(bool blockwiseEffects = true) {
    const std::vector<uint8_t> stream = song_files::songStream(blockwiseEffects ? "engine" : "engine_steady");
    LoadError error;
    SongPtr song = loadSong(stream.data(), stream.size(), error);
    EXPECT_TRUE(song) << error.section << " @" << error.offset << ": " << error.message;
    return song;
}

TEST(RenderGolden, SequencerOnlySong) {
    SongPtr song = fixtures::busySong();
    const std::vector<int16_t> pcm = fixtures::renderFrames(*song, 3LL * 64 * 180, {kBlockFrames});
    expectDigest("SequencerOnlySong", pcm, 0x2c8c30a3345bce44ull);
}

TEST(RenderGolden, EngineSongThroughTheLoaderAndTheBlockLoop) {
    SongPtr song = loadEngineSong();
    ASSERT_TRUE(song);
    PcmCollector collector;
    renderSongBlocks(*song, collector);
    ASSERT_EQ(collector.samples.size(), 2u * 64 * 3675 * 2);
    int peak = 0;
    for (int16_t sample : collector.samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    EXPECT_GT(peak, 1000) << "the song is audible";
    expectDigest("EngineSong", collector.samples, noiseDigest(0xbba4cf950f441315ull, 0x15fdbffd5a545ab3ull));
}

// Every node type, row command and effect of the engine, with voice take-over and busy slots.
// When this digest was taken, a separate model of the engine written from the song format and
// the engine's rules alone rendered the same song to the same PCM, frame for frame.
TEST(RenderGolden, TourSong) {
    const std::vector<uint8_t> stream = song_files::songStream("tour");
    LoadError error;
    SongPtr song = loadSong(stream.data(), stream.size(), error);
    ASSERT_TRUE(song) << error.section << " @" << error.offset << ": " << error.message;
    PcmCollector collector;
    renderSongBlocks(*song, collector);
    ASSERT_EQ(collector.samples.size(), 3u * 64 * 918 * 2);
    expectDigest("TourSong", collector.samples, noiseDigest(0x35d4ebf439be9fa4ull, 0x1549f46dd375d029ull));
}

// Without the compressor, whose gain restarts at every block, and with the delay unsmoothed,
// the whole engine gives the same PCM whatever the block sizes.
TEST(RenderGolden, EngineSongIsIndependentOfBlockSizes) {
    SongPtr reference = loadEngineSong(false);
    ASSERT_TRUE(reference);
    const int64_t frames = 2LL * 64 * 3675;
    const std::vector<int16_t> want = fixtures::renderFrames(*reference, frames, {kBlockFrames});
    SongPtr song = loadEngineSong(false);
    ASSERT_TRUE(song);
    EXPECT_EQ(fixtures::renderFrames(*song, frames, {1, 4097, 11027, 3, 10000}), want);
}

// The engine's shortcuts (caches, cheaper exact operations) give the plain path's bits on every
// song of the project, the first 16 seconds of the longer ones.
TEST(RenderGolden, ShortcutsGiveThePlainPathsBits) {
    const std::pair<const char*, int64_t> songs[] = {
        {"short", -1},          {"tour", -1}, {"engine", -1}, {"dense", 4 * kBlockFrames}, {"demo", 16LL * kSampleRate},
        {"quenvale", 16LL * kSampleRate}};
    for (const auto& [name, limit] : songs) {
        SCOPED_TRACE(name);
        std::vector<int16_t> pcm[2];
        for (const bool shortcuts : {true, false}) {
            const ScopedEngineShortcuts scoped(shortcuts);
            const std::vector<uint8_t> stream = song_files::songStream(name);
            SongPtr song = loadSong(stream.data(), stream.size());
            ASSERT_TRUE(song);
            const int64_t frames = limit > 0 ? limit : static_cast<int64_t>(songFrameCount(*song));
            pcm[shortcuts] = fixtures::renderFrames(*song, frames, {kBlockFrames});
        }
        EXPECT_EQ(pcm[0].size(), pcm[1].size());
        EXPECT_TRUE(pcm[0] == pcm[1]) << "the shortcuts changed the output";
    }
}

}  // namespace
