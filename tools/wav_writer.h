// 16-bit stereo 44100 Hz WAV output: the header, the sample bytes, and an output file that
// only appears under its name once it is complete.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kWavHeaderBytes = 44;
constexpr uint32_t kWavMaxDataBytes = 0xFFFFFFFFu - (kWavHeaderBytes - 8);  // the RIFF size is 32-bit

namespace wavdetail {
inline void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace wavdetail

// RIFF/WAVE with one "fmt " chunk (PCM, 2 channels, 44100 Hz, 16 bits) and one "data" chunk of
// `dataBytes` bytes (at most kWavMaxDataBytes).
inline std::array<uint8_t, kWavHeaderBytes> wavHeader(uint32_t dataBytes) {
    using wavdetail::put16;
    using wavdetail::put32;
    std::array<uint8_t, kWavHeaderBytes> h{};
    uint8_t* p = h.data();
    auto tag = [](uint8_t* at, const char* text) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(text[i]);
    };
    tag(p, "RIFF");
    put32(p + 4, 36 + dataBytes);
    tag(p + 8, "WAVE");
    tag(p + 12, "fmt ");
    put32(p + 16, 16);      // fmt chunk size
    put16(p + 20, 1);       // PCM
    put16(p + 22, 2);       // channels
    put32(p + 24, 44100);   // frames per second
    put32(p + 28, 176400);  // bytes per second
    put16(p + 32, 4);       // bytes per frame
    put16(p + 34, 16);      // bits per sample
    tag(p + 36, "data");
    put32(p + 40, dataBytes);
    return h;
}

// `count` samples as little-endian bytes (2 per sample), whatever the host's byte order.
inline void samplesToLittleEndian(const int16_t* samples, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) wavdetail::put16(out + 2 * i, static_cast<uint16_t>(samples[i]));
}

// A file written in one go. A named file is written to a temporary file in the same directory
// and renamed over the target by commit(), so a failed or interrupted write never leaves a
// partial file under the target's name. An existing file is replaced only if this process may
// write it, and the replacement takes its permissions. Through a symbolic link the file it
// names is written so (beside it, also when the link names no file yet). "-" writes to
// standard output; devices, pipes and other special files are written in place.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary file unless committed

    // On failure `error` says what went wrong: "NAME: reason". `input` is the file that the
    // output is made from ("-": standard input), which the output must not replace.
    bool open(const std::string& path, std::string& error, const std::string& input = "");
    // False once any write has failed; the first failure is reported by commit().
    bool write(const void* data, size_t bytes);
    bool commit(std::string& error);

    // The temporary file while writing (empty for standard output).
    const std::string& temporaryPath() const { return temporary_; }

private:
    void discard();

    std::FILE* file_ = nullptr;
    bool toStdout_ = false;
    bool inPlace_ = false;  // a special file, written directly
    bool committed_ = false;
    int writeErrno_ = 0;
    std::string name_;    // the output as the user named it, for messages
    std::string target_;  // the file replaced: through a symbolic link, the file it names
    std::string temporary_;
};
