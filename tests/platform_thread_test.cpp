// The platform layer's thread: it runs its entry with its argument, join waits for the entry
// to return, and one object runs one thread at a time.
#include <gtest/gtest.h>

#include <atomic>

#include "core/platform_sync.h"
#include "core/platform_thread.h"

namespace {

struct Counter {
    PlatformSemaphore go{0, 1};  // the entry waits for it, so the thread is surely still running
    std::atomic<int> calls{0};
};

void waitThenCount(void* argument) {
    auto* counter = static_cast<Counter*>(argument);
    counter->go.acquire();
    counter->calls.fetch_add(1);
}

TEST(PlatformThread, JoinWaitsForTheEntryAndAThreadRunsAtATime) {
    Counter counter;
    PlatformThread thread;
    thread.join();  // none started: nothing to wait for
    ASSERT_TRUE(thread.start(waitThenCount, &counter));
    EXPECT_FALSE(thread.start(waitThenCount, &counter)) << "a second thread while the first runs";
    counter.go.release();
    thread.join();
    EXPECT_EQ(counter.calls.load(), 1);

    // Joined, the object can run another thread; its destructor joins that one.
    {
        PlatformThread again;
        ASSERT_TRUE(again.start(waitThenCount, &counter));
        counter.go.release();
    }
    EXPECT_EQ(counter.calls.load(), 2);
    ASSERT_TRUE(thread.start(waitThenCount, &counter));
    counter.go.release();
    thread.join();
    EXPECT_EQ(counter.calls.load(), 3);
}

}  // namespace
