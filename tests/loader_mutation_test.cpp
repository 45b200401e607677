// Damaged streams: random mutations of real songs must be refused with a reason or, when
// accepted, render without touching memory out of range (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/noise_table.h"
#include "sequencer/block_renderer.h"
#include "song/loader.h"
#include "tests/support/song_files.h"

namespace {

std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
    std::uniform_int_distribution<int> editCount(1, 4);
    const int edits = editCount(random);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        std::uniform_int_distribution<size_t> position(0, bytes.size() - 1);
        const size_t at = position(random);
        switch (random() % 5) {
            case 0: bytes[at] = static_cast<uint8_t>(random()); break;          // any byte
            case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;  // one bit
            case 2: bytes[at] = (random() % 2) ? 0xFF : 0x00; break;            // extremes
            case 3: bytes.erase(bytes.begin() + static_cast<long>(at)); break;  // drop a byte
            case 4: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<uint8_t>(random())); break;
        }
    }
    return bytes;
}

class LoaderMutation : public ::testing::TestWithParam<const char*> {};

TEST_P(LoaderMutation, RefusesWithReasonOrRendersSafely) {
    const std::string name = GetParam();
    const std::vector<uint8_t> original = song_files::songStream(name);
    ASSERT_FALSE(original.empty()) << song_files::songPath(name);
    std::mt19937 random(static_cast<unsigned>(original.size()));  // a fixed seed per song
    std::vector<int16_t> pcm(2 * 1500);
    int accepted = 0;
    for (int iteration = 0; iteration < 600; ++iteration) {
        const std::vector<uint8_t> bytes = mutate(original, random);
        LoadError error;
        SongPtr song = loadSong(bytes.data(), bytes.size(), error);
        if (!song) {
            EXPECT_FALSE(error.message.empty()) << "iteration " << iteration;
            EXPECT_LE(error.offset, bytes.size()) << "iteration " << iteration;
            continue;
        }
        ++accepted;
        // A short stretch runs every instrument, effect and command of the first row.
        renderBlock(*song, pcm.data(), 1500);
    }
    // Most single-byte edits of parameters and notes keep a playable song.
    EXPECT_GT(accepted, 0);
}

INSTANTIATE_TEST_SUITE_P(Songs, LoaderMutation, ::testing::Values("quenvale", "demo", "short", "tour"));

// Single-byte changes of the player's song, a seeded sample of offsets and values (all 255
// alternatives at every offset would take hours): each is refused with a reason within the
// stream, or loads and renders its first block.
TEST(LoaderMutation, SingleByteChangesOfThePlayersSong) {
    const std::vector<uint8_t> original = song_files::songStream("quenvale");
    ASSERT_FALSE(original.empty());
    std::mt19937 random(2026);
    std::uniform_int_distribution<size_t> position(0, original.size() - 1);
    std::uniform_int_distribution<int> change(1, 255);
    std::vector<int16_t> pcm(2 * 1000);
    int refused = 0;
    for (int sample = 0; sample < 800; ++sample) {
        std::vector<uint8_t> bytes = original;
        const size_t at = position(random);
        bytes[at] = static_cast<uint8_t>(bytes[at] + change(random));
        LoadError error;
        SongPtr song = loadSong(bytes.data(), bytes.size(), error);
        if (song) {
            renderBlock(*song, pcm.data(), 1000);
            continue;
        }
        ++refused;
        EXPECT_FALSE(error.message.empty()) << "byte " << at;
        EXPECT_LE(error.offset, bytes.size()) << "byte " << at;
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
