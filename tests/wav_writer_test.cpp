/*
 * Checks that wavHeader writes RIFF fields for 16-bit stereo PCM at 44100 hertz across data sizes
 * up to kWavMaxDataBytes. Also checks that samplesToLittleEndian writes each sample low byte
 * first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/wav_writer.h"

namespace {

// Casting the top byte to uint32_t before the 24-bit shift keeps the shift out of int's sign bit.
uint32_t read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(WavHeader, DescribesSixteenBitStereoAt44100) {
    for (uint32_t dataBytes : {0u, 4u, 37632000u, kWavMaxDataBytes}) {
        const auto h = wavHeader(dataBytes);
        EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
        EXPECT_EQ(read32(&h[4]), dataBytes + 36) << "RIFF size: everything after the first 8 bytes";
        EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
        EXPECT_EQ(read32(&h[16]), 16u);
        EXPECT_EQ(read16(&h[20]), 1u) << "PCM";
        EXPECT_EQ(read16(&h[22]), 2u);
        EXPECT_EQ(read32(&h[24]), 44100u);
        // 176400 bytes per second is 44100 frames times 4 bytes: 2 channels of 2 bytes, the block
        // size checked next.
        EXPECT_EQ(read32(&h[28]), 176400u);
        EXPECT_EQ(read16(&h[32]), 4u);
        EXPECT_EQ(read16(&h[34]), 16u);
        EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
        EXPECT_EQ(read32(&h[40]), dataBytes);
    }
    // So kWavMaxDataBytes + 36 equals 0xFFFFFFFF, the largest 32-bit RIFF size.
    EXPECT_EQ(read32(&wavHeader(kWavMaxDataBytes)[4]), 0xFFFFFFFFu) << "the largest size still fits";
}

TEST(WavSamples, LittleEndianWhateverTheHost) {
    const int16_t samples[] = {0, 1, -1, 32767, -32768, 0x1234};
    const uint8_t want[] = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
    uint8_t got[sizeof want] = {};
    samplesToLittleEndian(samples, 6, got);
    EXPECT_EQ(std::memcmp(got, want, sizeof want), 0);
}

}  // namespace
