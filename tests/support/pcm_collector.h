// A block sink that keeps everything the shared block loop renders, for comparisons.
#pragma once

#include <cstdint>
#include <vector>

#include "sequencer/block_loop.h"

class PcmCollector final : public BlockSink {
public:
    int16_t* blockBuffer() override { return block_.data(); }
    void blockRendered(int16_t* data, int32_t frames) override {
        samples.insert(samples.end(), data, data + 2 * frames);
        blocks.push_back(frames);
    }

    // The samples as little-endian bytes, the layout of the PCM the player hands over.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        out.reserve(samples.size() * 2);
        for (int16_t sample : samples) {
            const auto bits = static_cast<uint16_t>(sample);
            out.push_back(static_cast<uint8_t>(bits & 0xFF));
            out.push_back(static_cast<uint8_t>(bits >> 8));
        }
        return out;
    }

    std::vector<int16_t> samples;
    std::vector<int32_t> blocks;  // frames of each block, in order

private:
    std::vector<int16_t> block_ = std::vector<int16_t>(2 * kBlockFrames);
};
