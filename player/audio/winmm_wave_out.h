// Wave output on Windows' multimedia service (winmm): the wave mapper, blocks completed on the
// service's own thread through a callback function, so no thread of ours is needed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "player/audio/wave_out.h"

class WinmmWaveOut final : public WaveOut {
public:
    // Headers that can be prepared at once; the audio stream uses two.
    static constexpr int kMaxHeaders = 8;

    WinmmWaveOut();
    ~WinmmWaveOut() override;
    WinmmWaveOut(const WinmmWaveOut&) = delete;
    WinmmWaveOut& operator=(const WinmmWaveOut&) = delete;

    int open(const WaveFormat& format, WaveCallback callback, void* instance) override;
    int prepareHeader(WaveHeader& header) override;
    int writeHeader(WaveHeader& header) override;
    int unprepareHeader(WaveHeader& header) override;
    int reset() override;
    // Waits until every written block has played, then closes.
    int close() override;

    struct State;  // the service's handle and headers, kept out of this header

private:
    std::unique_ptr<State> state_;
};
