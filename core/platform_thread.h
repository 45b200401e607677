// The platform's thread, for the audio layer and the render threads: POSIX threads, or Windows' CreateThread. Not std::thread, so
// that the player needs no C++ runtime library, and a thread that cannot be had is a false
// return rather than an exception.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#endif

// What a thread runs: entry(argument).
struct ThreadEntry {
    void (*entry)(void* argument) = nullptr;
    void* argument = nullptr;
};

// Gives the rest of the calling thread's time slice to another thread ready to run.
void yieldThread();

class PlatformThread {
public:
    PlatformThread() = default;
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;
    // A thread still running is joined first.
    ~PlatformThread() { join(); }

    // Runs entry(argument) on a new thread. False when the system could not create one, or
    // when a thread was started and has not been joined.
    bool start(void (*entry)(void* argument), void* argument);
    // Waits until the thread has returned; does nothing when none is running.
    void join();
    bool running() const { return running_; }

private:
    ThreadEntry entry_;  // read by the new thread
    bool running_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE
#else
    pthread_t thread_{};
#endif
};
