// A wave output for tests: records every block written to it (a copy of the bytes) and
// completes the blocks on its own thread, at once, at the pace of real playback, or one at a
// time when the test says so. It can also send extra callback messages before each done
// message, and it keeps the figures that the double-buffering tests check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "player/audio/header_queue.h"
#include "core/platform_sync.h"
#include "player/audio/wave_out.h"

class TestWaveOut final : public WaveOut {
public:
    enum class Pace { kInstant, kRealTime, kOnRequest };

    struct Block {
        const char* data;  // the header's buffer, to tell the blocks apart
        std::vector<uint8_t> bytes;
    };

    explicit TestWaveOut(Pace pace = Pace::kInstant) : pace_(pace) {}
    ~TestWaveOut() override;

    // Settings, before open.
    void failOpen(bool fail) { failOpen_ = fail; }
    void sendBeforeEachDone(std::vector<uint32_t> messages) { extraMessages_ = std::move(messages); }

    int open(const WaveFormat& format, WaveCallback callback, void* instance) override;
    int prepareHeader(WaveHeader& header) override;
    int writeHeader(WaveHeader& header) override;
    int unprepareHeader(WaveHeader& header) override;
    int close() override;

    // Pace::kOnRequest: lets the completion thread finish one more block.
    void completeOne() { permits_.release(); }
    // Waits until `count` blocks have been written; false after `timeoutMs`.
    bool waitForWrites(size_t count, int timeoutMs);

    // Figures, safe to read from the test thread at any time.
    size_t writeCount() const;
    size_t doneCount() const { return doneMessages_.load(); }
    int maxInFlight() const { return maxInFlight_.load(); }
    bool isOpen() const { return open_.load(); }
    int prepareCalls() const { return prepareCalls_.load(); }
    int unprepareCalls() const { return unprepareCalls_.load(); }
    std::vector<Block> blocks() const;
    std::vector<uint8_t> playedBytes() const;  // every block, in order, joined

private:
    void completeBlocks();  // the completion thread

    Pace pace_;
    bool failOpen_ = false;
    std::vector<uint32_t> extraMessages_;
    WaveCallback callback_ = nullptr;
    void* instance_ = nullptr;
    std::atomic<bool> open_{false};
    HeaderQueue queue_;
    std::thread completer_;
    PlatformSemaphore permits_{0, 1 << 30};

    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
    std::atomic<size_t> doneMessages_{0};
    std::atomic<int> prepareCalls_{0};
    std::atomic<int> unprepareCalls_{0};

    mutable std::mutex mutex_;
    std::condition_variable written_;
    size_t writes_ = 0;
    std::vector<Block> blocks_;
};
