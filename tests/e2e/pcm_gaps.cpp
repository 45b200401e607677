// pcm_gaps [--exact] EXPECTED ACTUAL: checks a recording of the player's playback against the
// rendered PCM (16-bit stereo). Wine's audio driver keeps the device fed: when rendering falls
// behind it plays runs of zero frames, each a multiple of 441 frames (10 ms), in
// front of a block, and after the end it plays silence. So ACTUAL must be EXPECTED block for
// block, with only such zero runs before blocks and zero frames after the last one; with
// --exact, with no run before any block. Prints how many runs were found and their length.
// Exit 0 when it matches, 1 when not (with where), 2 on usage or I/O errors.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/constants.h"

namespace {

constexpr size_t kGapUnit = 441;  // frames

bool readFrames(const char* path, std::vector<uint32_t>& frames) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || bytes.size() % kPcmFrameBytes != 0) return false;
    frames.resize(bytes.size() / kPcmFrameBytes);
    if (!frames.empty()) std::memcpy(frames.data(), bytes.data(), bytes.size());
    return true;
}

bool sameFrames(const std::vector<uint32_t>& a, size_t atA, const std::vector<uint32_t>& b, size_t atB, size_t count) {
    return atB + count <= b.size() && std::memcmp(a.data() + atA, b.data() + atB, count * sizeof(uint32_t)) == 0;
}

size_t zeroRun(const std::vector<uint32_t>& frames, size_t at) {
    size_t end = at;
    while (end < frames.size() && frames[end] == 0) ++end;
    return end - at;
}

}  // namespace

int main(int argc, char** argv) {
    const bool exact = argc == 4 && std::strcmp(argv[1], "--exact") == 0;
    if (argc != 3 && !exact) {
        std::fputs("usage: pcm_gaps [--exact] EXPECTED.raw ACTUAL.raw\n", stderr);
        return 2;
    }
    std::vector<uint32_t> expected, actual;
    if (!readFrames(argv[argc - 2], expected) || !readFrames(argv[argc - 1], actual)) {
        std::fprintf(stderr, "pcm_gaps: cannot read %s or %s as 16-bit stereo PCM\n", argv[argc - 2], argv[argc - 1]);
        return 2;
    }

    size_t at = 0;  // in actual
    size_t runs = 0;
    size_t runFrames = 0;
    for (size_t block = 0; block < expected.size(); block += kBlockFrames) {
        const size_t length = expected.size() - block < kBlockFrames ? expected.size() - block : kBlockFrames;
        // The shortest run of whole periods after which the block follows (none at all first).
        const size_t zeros = exact ? 0 : zeroRun(actual, at);
        size_t gap = 0;
        while (gap <= zeros && !sameFrames(expected, block, actual, at + gap, length)) gap += kGapUnit;
        if (gap > zeros) {
            std::printf("the block at frame %zu of %zu is not at frame %zu of the recording%s\n", block,
                        expected.size(), at, exact ? "" : " after a run of zero frames");
            return 1;
        }
        if (gap > 0) {
            ++runs;
            runFrames += gap;
        }
        at += gap + length;
    }
    const size_t trailing = zeroRun(actual, at);
    if (at + trailing != actual.size()) {
        std::printf("after the last block the recording goes on with sound at frame %zu\n", at + trailing);
        return 1;
    }
    std::printf("%zu frames in %zu blocks, %zu runs of zero frames inserted (%zu frames), %zu zero frames after\n",
                expected.size(), (expected.size() + kBlockFrames - 1) / kBlockFrames, runs, runFrames, trailing);
    return 0;
}
