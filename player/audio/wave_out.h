// A small block-based wave output: open the default output with a format and a completion
// callback, prepare block headers, write them in order, unprepare, close; reset abandons what
// is queued when the device fails. Each backend (ALSA, winmm, the test recorder) implements
// WaveOut; the audio stream only ever talks to this interface.
#pragma once

#include <atomic>
#include <cstdint>

// Header flags.
constexpr uint32_t kHeaderDone = 0x01;      // the block has been played (or was never written)
constexpr uint32_t kHeaderPrepared = 0x02;  // prepareHeader succeeded
constexpr uint32_t kHeaderInQueue = 0x10;   // written and not yet played

// Callback messages.
constexpr uint32_t kWaveOpenMessage = 955;   // the output was opened
constexpr uint32_t kWaveCloseMessage = 956;  // the output was closed
constexpr uint32_t kWaveDoneMessage = 957;   // one written block has been played

// The marker that a stream keeps in `user` while a header is not prepared.
constexpr uintptr_t kHeaderNotPrepared = 0xFFFF;

struct WaveFormat {
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t bytesPerSecond = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
};

// One block handed to the output. A plain record, so that an owner can zero it; `flags` is
// shared with the backend's completion thread and is only touched through the helpers below.
struct WaveHeader {
    char* data = nullptr;
    uint32_t bufferLength = 0;  // capacity of `data`
    uint32_t bytesToPlay = 0;   // how much of it the next write plays
    uintptr_t user = 0;         // the owner's own word
    uint32_t flags = 0;
};

inline uint32_t headerFlags(const WaveHeader& header) {
    return std::atomic_ref<const uint32_t>(header.flags).load(std::memory_order_acquire);
}
inline bool headerDone(const WaveHeader& header) { return (headerFlags(header) & kHeaderDone) != 0; }
inline void setHeaderFlags(WaveHeader& header, uint32_t flags) {
    std::atomic_ref<uint32_t>(header.flags).store(flags, std::memory_order_release);
}

// Called on the backend's completion thread (and, for the open and close notices, on the
// thread that opens or closes). `instance` is the value given to open.
using WaveCallback = void (*)(uint32_t message, void* instance);

// Every operation returns 0 on success and nonzero on failure.
class WaveOut {
public:
    virtual ~WaveOut() = default;

    // Opens the default output. Sends kWaveOpenMessage on success.
    virtual int open(const WaveFormat& format, WaveCallback callback, void* instance) = 0;

    // Marks the header prepared. The done flag is kept as the caller set it: a header that is
    // prepared but never written must still count as done when someone waits for the end.
    virtual int prepareHeader(WaveHeader& header) = 0;

    // Queues `bytesToPlay` bytes of the header. Clears its done flag; once the block has been
    // played the backend sets the flag again and then sends kWaveDoneMessage.
    virtual int writeHeader(WaveHeader& header) = 0;

    // Fails for a header that is still queued.
    virtual int unprepareHeader(WaveHeader& header) = 0;

    // Stops playback at once, for an output that failed or stopped playing: the blocks still
    // queued are dropped (not played, or not to their end), and each is marked done and
    // reported with kWaveDoneMessage before reset returns. Close then plays nothing out.
    virtual int reset() = 0;

    // Plays out what was queued, stops the completion thread and sends kWaveCloseMessage.
    virtual int close() = 0;
};

// The shared header bookkeeping of every backend.
inline int markHeaderPrepared(WaveHeader& header) {
    if (header.data == nullptr || header.bufferLength == 0) return 1;
    setHeaderFlags(header, (headerFlags(header) & kHeaderDone) | kHeaderPrepared);
    return 0;
}
inline int markHeaderQueued(WaveHeader& header) {
    uint32_t flags = headerFlags(header);
    if ((flags & kHeaderPrepared) == 0 || (flags & kHeaderInQueue) != 0) return 1;
    if (header.bytesToPlay > header.bufferLength) return 1;
    setHeaderFlags(header, (flags & ~kHeaderDone) | kHeaderInQueue);
    return 0;
}
inline void markHeaderPlayed(WaveHeader& header) {
    setHeaderFlags(header, (headerFlags(header) & ~kHeaderInQueue) | kHeaderDone);
}
inline int markHeaderUnprepared(WaveHeader& header) {
    uint32_t flags = headerFlags(header);
    if ((flags & kHeaderInQueue) != 0) return 1;
    setHeaderFlags(header, flags & ~kHeaderPrepared);
    return 0;
}
