/*
 * Gives threads a counting semaphore and a millisecond sleep, on Win32 semaphore handles and Sleep
 * or on an unnamed POSIX semaphore and nanosleep. valid_ marks a semaphore actually created, so
 * only that one is destroyed; POSIX calls that a signal interrupts are retried.
 */
#include "core/platform_sync.h"

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

PlatformSemaphore::PlatformSemaphore(int32_t initial, int32_t maximum) {
    handle_ = CreateSemaphoreA(nullptr, initial, maximum, nullptr);
    valid_ = handle_ != nullptr;
}

PlatformSemaphore::~PlatformSemaphore() {
    if (valid_) CloseHandle(handle_);
}

bool PlatformSemaphore::release(int32_t count) { return ReleaseSemaphore(handle_, count, nullptr) != 0; }

void PlatformSemaphore::acquire() { WaitForSingleObject(handle_, INFINITE); }

bool PlatformSemaphore::try_acquire() { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

#else

#include <cerrno>
#include <ctime>

// POSIX takes no maximum, so it goes unused; pshared 0 keeps the semaphore within this process.
PlatformSemaphore::PlatformSemaphore(int32_t initial, int32_t) {
    valid_ = sem_init(&semaphore_, 0, static_cast<unsigned>(initial)) == 0;
}

PlatformSemaphore::~PlatformSemaphore() {
    if (valid_) sem_destroy(&semaphore_);
}

// Posts one at a time; on a failure, the earlier posts stay.
bool PlatformSemaphore::release(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (sem_post(&semaphore_) != 0) return false;
    }
    return true;
}

void PlatformSemaphore::acquire() {
    // A signal handler (Ctrl-C in trellis play) interrupts the wait; it goes on.
    while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
}

bool PlatformSemaphore::try_acquire() {
    while (sem_trywait(&semaphore_) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void sleepMilliseconds(uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns; an interrupted sleep continues with the time left.
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

#endif
