// Renders a song stream as the player does (noise table first, then the loader and the shared
// block loop) and prints the FNV-1a digest of the PCM. Built once with the normal layers and
// once with the small player's twins, so that the two builds can be compared song by song.
// Like the small player, it uses nothing but the C library.
// Usage: render_digest SONG
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/noise_table.h"
#include "sequencer/block_loop.h"
#include "song/loader.h"

namespace {

class DigestSink final : public BlockSink {
public:
    int16_t* blockBuffer() override { return block_; }
    void blockRendered(int16_t* data, int32_t frames) override {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        const size_t count = sizeof(int16_t) * 2 * static_cast<size_t>(frames);
        for (size_t i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * 1099511628211ull;
    }

    uint64_t digest = 14695981039346656037ull;

private:
    int16_t block_[2 * kBlockFrames];
};

DigestSink sink;  // a block is too large for some stacks

// The whole file in a buffer from malloc; nullptr when it cannot be read.
uint8_t* readFile(const char* path, size_t& length) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    uint8_t* data = nullptr;
    length = 0;
    for (size_t capacity = 0;;) {
        if (length == capacity) {
            capacity = capacity * 2 + 65536;
            auto* grown = static_cast<uint8_t*>(std::realloc(data, capacity));
            if (grown == nullptr) break;
            data = grown;
        }
        const size_t got = std::fread(data + length, 1, capacity - length, file);
        length += got;
        if (got == 0) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::free(data);
        return nullptr;
    }
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_digest SONG\n");
        return 2;
    }
    size_t length = 0;
    uint8_t* stream = readFile(argv[1], length);
    if (stream == nullptr) {
        std::fprintf(stderr, "render_digest: cannot read %s\n", argv[1]);
        return 1;
    }
    noiseTable();
    SongPtr song = loadSong(stream, length);
    std::free(stream);
    if (!song) {
        std::fprintf(stderr, "render_digest: %s is refused\n", argv[1]);
        return 1;
    }
    renderSongBlocks(*song, sink);
    std::printf("%016" PRIx64 "\n", sink.digest);
    return 0;
}
