/*
 * Runs a plain function pointer on a new POSIX or Win32 thread. start stores entry and argument in
 * the object's entry_ and hands its address to the thread, whose runEntry adapts the platform's
 * start signature and calls entry(argument); join waits, clears running_, and lets start be called
 * again.
 */
#include "core/platform_thread.h"

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

DWORD WINAPI runEntry(void* entry) {
    const ThreadEntry& run = *static_cast<const ThreadEntry*>(entry);
    run.entry(run.argument);
    return 0;
}

}  // namespace

bool PlatformThread::start(void (*entry)(void* argument), void* argument) {
    // While running, entry_ may still be read by the thread, so it is not overwritten.
    if (running_) return false;
    entry_ = ThreadEntry{entry, argument};
    handle_ = CreateThread(nullptr, 0, runEntry, &entry_, 0, nullptr);
    running_ = handle_ != nullptr;
    return running_;
}

void yieldThread() { SwitchToThread(); }

void PlatformThread::join() {
    if (!running_) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
    running_ = false;
}

#else

#include <sched.h>

namespace {

void* runEntry(void* entry) {
    const ThreadEntry& run = *static_cast<const ThreadEntry*>(entry);
    run.entry(run.argument);
    return nullptr;
}

}  // namespace

bool PlatformThread::start(void (*entry)(void* argument), void* argument) {
    if (running_) return false;
    entry_ = ThreadEntry{entry, argument};
    running_ = pthread_create(&thread_, nullptr, runEntry, &entry_) == 0;
    return running_;
}

void yieldThread() { sched_yield(); }

void PlatformThread::join() {
    if (!running_) return;
    pthread_join(thread_, nullptr);
    running_ = false;
}

#endif
