// A wave output for tests: records every block written to it (a copy of the bytes) and
// completes the blocks on its own thread, at once, at the pace of real playback, or one at a
// time when the test says so. It can also send extra callback messages before each done
// message, fail or stall from a chosen block as a device that goes away would, and it keeps
// the figures that the double-buffering tests check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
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

    static constexpr size_t kNever = std::numeric_limits<size_t>::max();

    // Settings, before open.
    void failOpen(bool fail) { failOpen_ = fail; }
    void sendBeforeEachDone(std::vector<uint32_t> messages) { extraMessages_ = std::move(messages); }
    // Every write from the `block`th on (counted from 0) fails and queues nothing: the device
    // was unplugged. At Pace::kInstant it is unplugged once it has played what it was given
    // (up to a stalled block), so that the blocks played before the failure do not depend on
    // how the threads were scheduled.
    void failWritesFrom(size_t block) { failWritesFrom_ = block; }
    // The `block`th written block (counted from 0) and every later one are never completed: the
    // device stopped playing. Reset or close drops them.
    void stallFrom(size_t block) { stallFrom_ = block; }

    int open(const WaveFormat& format, WaveCallback callback, void* instance) override;
    int prepareHeader(WaveHeader& header) override;
    int writeHeader(WaveHeader& header) override;
    int unprepareHeader(WaveHeader& header) override;
    // Drops what is queued and, unlike a real device, every block written after it too.
    int reset() override;
    int close() override;

    // Pace::kOnRequest: lets the completion thread finish one more block.
    void completeOne() { permits_.release(); }
    // Waits until `count` blocks have been written; false after `timeoutMs`.
    bool waitForWrites(size_t count, int timeoutMs);

    // Figures, safe to read from the test thread at any time.
    size_t writeCount() const;  // writes that queued a block
    size_t writeAttempts() const { return writeAttempts_.load(); }
    size_t doneCount() const { return doneMessages_.load(); }
    int maxInFlight() const { return maxInFlight_.load(); }
    bool isOpen() const { return open_.load(); }
    int prepareCalls() const { return prepareCalls_.load(); }
    int unprepareCalls() const { return unprepareCalls_.load(); }
    int preparedHeaders() const { return preparedHeaders_.load(); }  // prepared and not unprepared since
    int resetCalls() const { return resetCalls_.load(); }
    std::vector<Block> blocks() const;          // the blocks played, not those dropped
    std::vector<uint8_t> playedBytes() const;  // every block played, in order, joined

private:
    void completeBlocks();  // the completion thread

    Pace pace_;
    bool failOpen_ = false;
    std::vector<uint32_t> extraMessages_;
    size_t failWritesFrom_ = kNever;
    size_t stallFrom_ = kNever;
    WaveCallback callback_ = nullptr;
    void* instance_ = nullptr;
    std::atomic<bool> open_{false};
    HeaderQueue queue_;
    std::thread completer_;
    PlatformSemaphore permits_{0, 1 << 30};
    // Set by reset (and by close when stalled): every block from then on is dropped.
    std::atomic<bool> dropping_{false};
    PlatformSemaphore stallEnd_{0, 1 << 30};  // wakes a stalled completion thread

    std::atomic<size_t> writeAttempts_{0};
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
    std::atomic<size_t> doneMessages_{0};
    std::atomic<int> prepareCalls_{0};
    std::atomic<int> unprepareCalls_{0};
    std::atomic<int> preparedHeaders_{0};
    std::atomic<int> resetCalls_{0};

    mutable std::mutex mutex_;
    std::condition_variable written_;
    std::condition_variable completed_;
    size_t writes_ = 0;
    std::vector<Block> blocks_;
};
