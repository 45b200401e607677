// The hand-over of written headers from the thread that writes them to a backend's completion
// thread: a fixed ring with one producer and one consumer. Pushing neither allocates nor
// locks, so writing a block costs the caller no more than an atomic store and a wake-up.
#pragma once

#include <atomic>
#include <cstdint>
#include "core/platform_sync.h"
#include "player/audio/wave_out.h"

class HeaderQueue {
public:
    static constexpr uint32_t kCapacity = 8;

    // False when the system could not give the queue its semaphore.
    bool valid() const { return available_.valid(); }

    // Producer side. False when the ring is full.
    bool push(WaveHeader* header) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == kCapacity) return false;
        slots_[head % kCapacity] = header;
        head_.store(head + 1, std::memory_order_release);
        available_.release();
        return true;
    }

    // Consumer side: waits for the next header. Headers pushed before stop() are still handed
    // out in order; after them it returns nullptr.
    WaveHeader* pop() {
        available_.acquire();
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return nullptr;
        WaveHeader* header = slots_[tail % kCapacity];
        tail_.store(tail + 1, std::memory_order_release);
        return header;
    }

    // Called by the producer side once it will push no more.
    void stop() { available_.release(); }

    // Back to empty; only while no consumer runs.
    void reset() {
        while (available_.try_acquire()) {
        }
        head_.store(0);
        tail_.store(0);
    }

private:
    WaveHeader* slots_[kCapacity] = {};
    std::atomic<uint32_t> head_{0};
    std::atomic<uint32_t> tail_{0};
    // One count per queued header, and one for stop().
    PlatformSemaphore available_{0, kCapacity + 1};
};
