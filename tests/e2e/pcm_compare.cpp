// pcm_compare [--prefix] EXPECTED ACTUAL: compares two raw 16-bit stereo PCM files after
// dropping the silent frames at the start and end of each (a recording starts and stops around
// the sound). With --prefix, ACTUAL may be a (non-empty) beginning of EXPECTED: playback that
// was stopped early. Exit 0 when the sound matches, 1 when it differs (with where), 2 on usage
// or I/O errors.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Frame {
    int16_t left;
    int16_t right;
    bool silent() const { return left == 0 && right == 0; }
    bool operator==(const Frame& other) const { return left == other.left && right == other.right; }
};

bool readFrames(const char* path, std::vector<Frame>& frames) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    frames.clear();
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        auto sample = [&](size_t at) { return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        frames.push_back({sample(i), sample(i + 2)});
    }
    return true;
}

struct Span {
    size_t first = 0;
    size_t end = 0;
    size_t size() const { return end - first; }
};

Span sound(const std::vector<Frame>& frames) {
    Span span{0, frames.size()};
    while (span.first < span.end && frames[span.first].silent()) ++span.first;
    while (span.end > span.first && frames[span.end - 1].silent()) --span.end;
    return span;
}

}  // namespace

int main(int argc, char** argv) {
    const bool prefix = argc == 4 && std::strcmp(argv[1], "--prefix") == 0;
    if (argc != 3 && !prefix) {
        std::fputs("usage: pcm_compare [--prefix] EXPECTED.raw ACTUAL.raw\n", stderr);
        return 2;
    }
    const char* expectedPath = argv[argc - 2];
    const char* actualPath = argv[argc - 1];
    std::vector<Frame> expected, actual;
    if (!readFrames(expectedPath, expected) || !readFrames(actualPath, actual)) {
        std::fprintf(stderr, "pcm_compare: cannot read %s or %s\n", expectedPath, actualPath);
        return 2;
    }
    const Span want = sound(expected);
    const Span got = sound(actual);
    std::printf("expected: %zu frames, sound at %zu..%zu; actual: %zu frames, sound at %zu..%zu\n", expected.size(),
                want.first, want.end, actual.size(), got.first, got.end);
    const size_t common = want.size() < got.size() ? want.size() : got.size();
    for (size_t i = 0; i < common; ++i) {
        const Frame& a = expected[want.first + i];
        const Frame& b = actual[got.first + i];
        if (!(a == b)) {
            std::printf("first difference at sound frame %zu: expected (%d, %d), got (%d, %d)\n", i, a.left, a.right,
                        b.left, b.right);
            return 1;
        }
    }
    if (prefix && got.size() > 0 && got.size() <= want.size()) {
        std::puts("the sound is the beginning of the expected sound");
        return 0;
    }
    if (want.size() != got.size()) {
        std::printf("the sound lasts %zu frames, expected %zu\n", got.size(), want.size());
        return 1;
    }
    std::puts("identical sound");
    return 0;
}
