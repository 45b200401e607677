// Wave output on ALSA's "default" PCM. libasound.so.2 is loaded at run time, so the program
// builds without audio headers and, on a machine without the library or a device, open simply
// fails. ALSA's own error messages are silenced: the player prints nothing but its banner.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/audio/header_queue.h"
#include "core/platform_thread.h"
#include "player/audio/wave_out.h"

struct AlsaApi;

class AlsaWaveOut final : public WaveOut {
public:
    AlsaWaveOut() = default;
    ~AlsaWaveOut() override;
    AlsaWaveOut(const AlsaWaveOut&) = delete;
    AlsaWaveOut& operator=(const AlsaWaveOut&) = delete;

    // Only 16-bit interleaved PCM is offered. Asks for about half a second of device buffer.
    int open(const WaveFormat& format, WaveCallback callback, void* instance) override;
    int prepareHeader(WaveHeader& header) override;
    int writeHeader(WaveHeader& header) override;
    int unprepareHeader(WaveHeader& header) override;
    int reset() override;
    // Waits until every written block has been handed to ALSA, lets the device play it out
    // (unless it failed or was reset), then closes.
    int close() override;

private:
    void writeBlocks();  // the completion thread

    const AlsaApi* api_ = nullptr;
    void* pcm_ = nullptr;
    uint32_t frameBytes_ = 4;
    WaveCallback callback_ = nullptr;
    void* instance_ = nullptr;
    HeaderQueue queue_;
    PlatformThread writer_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> dropping_{false};  // reset: queued blocks are no longer played
    std::atomic<uint32_t> queued_{0};    // blocks written since open
    std::atomic<uint32_t> finished_{0};  // blocks the writer has marked done since open
};
