// Damaged streams: random mutations of real songs, and every prefix of the player's song, must
// be refused with a reason or, when accepted, render without touching memory out of range (the
// sanitizer build checks that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/noise_table.h"
#include "sequencer/block_renderer.h"
#include "song/loader.h"
#include "tests/support/song_files.h"

namespace {

// Under the sanitizers every access is checked and a load costs far more: the prefix test
// takes a sample there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
    bool loaded = false;
    LoadError error;  // the refusal
};

// What every damaged stream must give: a refusal with a reason at an offset within the stream,
// or a song that renders its first `frames` frames. `label` and `index` name the case.
Outcome loadOrRender(const std::vector<uint8_t>& bytes, int32_t frames, const char* label, size_t index) {
    Outcome outcome;
    SongPtr song = loadSong(bytes.data(), bytes.size(), outcome.error);
    if (!song) {
        EXPECT_FALSE(outcome.error.message.empty()) << label << " " << index;
        EXPECT_LE(outcome.error.offset, bytes.size()) << label << " " << index;
        return outcome;
    }
    outcome.loaded = true;
    std::vector<int16_t> pcm(2 * static_cast<size_t>(std::min(frames, kBlockFrames)));
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, kBlockFrames);
        renderBlock(*song, pcm.data(), n);
        done += n;
    }
    return outcome;
}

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
    int accepted = 0;
    for (int iteration = 0; iteration < 600; ++iteration) {
        // A short stretch runs every instrument, effect and command of the first row.
        if (loadOrRender(mutate(original, random), 1500, "iteration", iteration).loaded) ++accepted;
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
    int refused = 0;
    for (int sample = 0; sample < 800; ++sample) {
        std::vector<uint8_t> bytes = original;
        const size_t at = position(random);
        bytes[at] = static_cast<uint8_t>(bytes[at] + change(random));
        if (!loadOrRender(bytes, 1000, "byte", at).loaded) ++refused;
    }
    EXPECT_GT(refused, 0);
}

// The player's song cut at every byte: each prefix is refused with a reason, or loads and
// renders its first two blocks. The loader reads the whole stream, every byte of it, so every
// cut falls inside a read and must be refused as the stream ending there. Under the sanitizers
// a seeded sample of the cuts, with the first few hundred bytes (header, envelopes, first
// trees) whole.
TEST(LoaderMutation, EveryPrefixOfThePlayersSong) {
    const std::vector<uint8_t> original = song_files::songStream("quenvale");
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(loadOrRender(original, 2 * kBlockFrames, "the whole stream", original.size()).loaded);
    std::mt19937 random(2027);
    int refused = 0;
    for (size_t length = 0; length < original.size(); ++length) {
        if (kSanitized && length >= 400 && random() % 16 != 0) continue;
        // A heap copy of exactly the prefix, so that the sanitizers see any read past its end.
        std::vector<uint8_t> prefix(original.begin(), original.begin() + static_cast<long>(length));
        prefix.shrink_to_fit();
        const Outcome outcome = loadOrRender(prefix, 2 * kBlockFrames, "prefix of", length);
        EXPECT_FALSE(outcome.loaded) << "a prefix of " << length << " bytes loads";
        if (outcome.loaded) continue;
        ++refused;
        EXPECT_EQ(outcome.error.message.rfind("stream ends while reading", 0), 0u)
            << "prefix of " << length << ": " << outcome.error.message;
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
