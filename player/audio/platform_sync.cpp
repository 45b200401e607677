#include "player/audio/platform_sync.h"

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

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

bool PlatformSemaphore::try_acquire_for(std::chrono::milliseconds timeout) {
    // INFINITE is all ones: a longer wait is cut just below it.
    const int64_t milliseconds = std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1);
    return WaitForSingleObject(handle_, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

void sleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

#else

#include <algorithm>
#include <cerrno>
#include <ctime>

PlatformSemaphore::PlatformSemaphore(int32_t initial, int32_t) {
    valid_ = sem_init(&semaphore_, 0, static_cast<unsigned>(initial)) == 0;
}

PlatformSemaphore::~PlatformSemaphore() {
    if (valid_) sem_destroy(&semaphore_);
}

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

bool PlatformSemaphore::try_acquire_for(std::chrono::milliseconds timeout) {
    // The deadline is on the monotonic clock, so that setting the system's time neither ends the
    // wait early nor stretches it.
    const int64_t milliseconds = std::max<int64_t>(timeout.count(), 0);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // A signal handler interrupts the wait; it goes on until the same deadline.
    while (sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void sleepMilliseconds(uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

#endif
