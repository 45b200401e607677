// The packed form in which the player carries its song: every stream comes back byte for byte,
// and damaged packed bytes are refused without reading or writing out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/song_pack.h"
#include "player/song_unpack.h"
#include "tests/support/song_files.h"

namespace {

// Unpacks into a buffer of exactly the announced length, so that a write past it is caught
// by the sanitizers. False when refused.
bool unpack(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
    out.assign(packedSongLength(packed.data(), packed.size()), 0);
    return unpackSong(packed.data(), packed.size(), out.data());
}

TEST(SongPack, EveryStreamComesBackByteForByte) {
    std::vector<uint8_t> noise(5000);
    uint32_t state = 1;
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const std::pair<std::string, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"shorter than a match", {1, 2, 3}},
        {"a long run (overlapping matches, long match counts)", std::vector<uint8_t>(100000, 7)},
        {"incompressible (long literal counts)", noise},
        {"15 literals (the first extended count)", std::vector<uint8_t>(noise.begin(), noise.begin() + 15)},
        {"270 literals (an extension byte of 255)", std::vector<uint8_t>(noise.begin(), noise.begin() + 270)},
        {"quenvale", song_files::songStream("quenvale")},
        {"tour", song_files::songStream("tour")},
        {"engine", song_files::songStream("engine")},
        {"dense", song_files::songStream("dense")},
        {"demo", song_files::songStream("demo")},
        {"short", song_files::songStream("short")},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> packed = packSong(data.data(), data.size());
        EXPECT_EQ(packedSongLength(packed.data(), packed.size()), data.size());
        std::vector<uint8_t> out;
        ASSERT_TRUE(unpack(packed, out));
        EXPECT_TRUE(out == data);
    }
    // The point of it: the player's song takes about a quarter of its bytes.
    const std::vector<uint8_t> song = song_files::songStream("quenvale");
    ASSERT_FALSE(song.empty());
    EXPECT_LT(packSong(song.data(), song.size()).size(), song.size() * 3 / 10);
}

TEST(SongPack, DamagedPackedBytesAreRefused) {
    const std::vector<uint8_t> song = song_files::songStream("tour");
    ASSERT_FALSE(song.empty());
    const std::vector<uint8_t> packed = packSong(song.data(), song.size());
    std::vector<uint8_t> out;

    // Every cut: a sequence that runs past the end, or a stream short of its length.
    for (size_t cut = 0; cut < packed.size(); ++cut) {
        const std::vector<uint8_t> prefix(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
        out.assign(song.size(), 0);
        EXPECT_FALSE(unpackSong(prefix.data(), prefix.size(), out.data())) << "cut at " << cut;
    }

    // A length that does not match what the sequences hold, either way.
    for (const int delta : {-1, +1}) {
        std::vector<uint8_t> wrong = packed;
        wrong[0] = static_cast<uint8_t>(wrong[0] + delta);
        EXPECT_FALSE(unpack(wrong, out)) << "length " << delta;
    }

    // Matches that reach before the start: offset 0, and one byte further back than written.
    const std::vector<uint8_t> offsetZero = {8, 0, 0, 0, 0x10, 'a', 0, 0};
    const std::vector<uint8_t> beforeStart = {8, 0, 0, 0, 0x10, 'a', 2, 0};
    const std::vector<uint8_t> withinReach = {5, 0, 0, 0, 0x10, 'a', 1, 0};
    EXPECT_FALSE(unpack(offsetZero, out));
    EXPECT_FALSE(unpack(beforeStart, out));
    ASSERT_TRUE(unpack(withinReach, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'a', 'a', 'a', 'a'}));
}

}  // namespace
