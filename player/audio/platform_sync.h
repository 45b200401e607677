// The platform layer's waiting primitives: a counting semaphore and a sleep. On Windows the
// kernel's semaphore and Sleep; elsewhere a POSIX semaphore. Not std::counting_semaphore:
// GCC 12's can lose a wake-up (a ping-pong through it hung under Wine), and a lost wake-up
// here stops playback for good.
#pragma once

#include <chrono>
#include <cstdint>

#ifndef _WIN32
#include <semaphore.h>
#endif

// Its calls are named as std::counting_semaphore's, which it replaces.
class PlatformSemaphore {
public:
    // `maximum` is the highest count the owner ever reaches; Windows refuses to go past it.
    PlatformSemaphore(int32_t initial, int32_t maximum);
    ~PlatformSemaphore();
    PlatformSemaphore(const PlatformSemaphore&) = delete;
    PlatformSemaphore& operator=(const PlatformSemaphore&) = delete;

    // False when the system could not create the semaphore; it must then not be used.
    bool valid() const { return valid_; }

    // Adds `count`; false if the count would pass the maximum (Windows) or overflow.
    bool release(int32_t count = 1);
    // Waits until the count is positive, then takes one.
    void acquire();
    // Takes one if the count is positive, without waiting.
    bool try_acquire();
    // Waits at most `timeout` for the count to be positive and then takes one; false when the
    // time ran out first.
    bool try_acquire_for(std::chrono::milliseconds timeout);

private:
#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE
#else
    sem_t semaphore_;
#endif
    bool valid_ = false;
};

// Blocks the calling thread for about `milliseconds`.
void sleepMilliseconds(uint32_t milliseconds);
