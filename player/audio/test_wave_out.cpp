/*
 * Implements the test output around a HeaderQueue: writeHeader marks the header queued, counts it
 * and pushes it, and the thread that open starts pops each header, records or drops it, marks it
 * played and sends the done message. mutex_ guards writes_, blocks_ and the increments of
 * doneMessages_. written_ wakes waitForWrites, and completed_ wakes reset and failing writes.
 * close must stop the queue before joining the thread.
 */
#include "player/audio/test_wave_out.h"

#include <algorithm>
#include <chrono>

TestWaveOut::~TestWaveOut() {
    // The completion thread has to be joined before the std::thread member is destroyed.
    if (open_.load()) close();
}

int TestWaveOut::open(const WaveFormat&, WaveCallback callback, void* instance) {
    if (failOpen_ || open_.load() || callback == nullptr || !queue_.valid() || !stallEnd_.valid()) return 1;
    callback_ = callback;
    instance_ = instance;
    // Clears what a previous session left: queued headers, the dropping state and stall releases
    // from its reset or close.
    queue_.reset();
    dropping_.store(false);
    while (stallEnd_.try_acquire()) {
    }
    completer_ = std::thread(&TestWaveOut::completeBlocks, this);
    open_.store(true);
    callback_(kWaveOpenMessage, instance_);
    return 0;
}

int TestWaveOut::prepareHeader(WaveHeader& header) {
    if (!open_.load()) return 1;
    ++prepareCalls_;
    if (markHeaderPrepared(header) != 0) return 1;
    ++preparedHeaders_;
    return 0;
}

int TestWaveOut::writeHeader(WaveHeader& header) {
    if (!open_.load()) return 1;
    // Failed attempts are counted too. At kInstant it waits up to 2 s for the done count to reach
    // min(writes_, stallFrom_), e.g. writes_ 5 and stallFrom_ 3 waits for 3.
    if (writeAttempts_++ >= failWritesFrom_) {
        if (pace_ == Pace::kInstant) {
            std::unique_lock<std::mutex> lock(mutex_);
            completed_.wait_for(lock, std::chrono::seconds(2),
                                [&] { return doneMessages_.load() >= std::min(writes_, stallFrom_); });
        }
        return 1;
    }
    const uint32_t before = headerFlags(header);
    if (markHeaderQueued(header) != 0) return 1;
    int inFlight = ++inFlight_;
    int highest = maxInFlight_.load();
    // Raises maxInFlight_ to inFlight; a failed compare_exchange_weak reloads highest, and the
    // loop ends once another thread stored a higher value.
    while (inFlight > highest && !maxInFlight_.compare_exchange_weak(highest, inFlight)) {
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++writes_;
    }
    // When the ring is full, the count, the in-flight figure and the flags are put back as they
    // were before the call.
    if (!queue_.push(&header)) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --writes_;
        }
        --inFlight_;
        setHeaderFlags(header, before);
        return 1;
    }
    written_.notify_all();
    return 0;
}

int TestWaveOut::unprepareHeader(WaveHeader& header) {
    if (!open_.load()) return 1;
    ++unprepareCalls_;
    if (markHeaderUnprepared(header) != 0) return 1;
    --preparedHeaders_;
    return 0;
}

int TestWaveOut::reset() {
    if (!open_.load()) return 1;
    ++resetCalls_;
    dropping_.store(true);
    // At most one of these waits is in progress, and none begins once dropping_ is seen.
    stallEnd_.release();
    if (pace_ == Pace::kOnRequest) permits_.release();
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits until every counted write has its done message; with dropping_ set, the thread no
    // longer waits on stalls or permits.
    completed_.wait(lock, [&] { return doneMessages_.load() >= writes_; });
    return 0;
}

int TestWaveOut::close() {
    if (!open_.load()) return 1;
    // After stop, pop hands out the rest of the ring and then returns nullptr, which ends
    // completeBlocks.
    queue_.stop();
    // A stalled output never plays its queue out.
    if (stallFrom_ != kNever) {
        dropping_.store(true);
        stallEnd_.release();
    }
    // Gives one permit for each header still in the ring and one for the header the thread has
    // already popped.
    if (pace_ == Pace::kOnRequest) permits_.release(HeaderQueue::kCapacity + 1);
    completer_.join();
    open_.store(false);
    callback_(kWaveCloseMessage, instance_);
    return 0;
}

bool TestWaveOut::waitForWrites(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return written_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return writes_ >= count; });
}

size_t TestWaveOut::writeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

std::vector<TestWaveOut::Block> TestWaveOut::blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

std::vector<uint8_t> TestWaveOut::playedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> joined;
    for (const Block& block : blocks_) joined.insert(joined.end(), block.bytes.begin(), block.bytes.end());
    return joined;
}

// Runs on the completion thread.
void TestWaveOut::completeBlocks() {
    for (size_t index = 0; WaveHeader* header = queue_.pop(); ++index) {
        if (index >= stallFrom_ && !dropping_.load()) stallEnd_.acquire();
        if (pace_ == Pace::kOnRequest && !dropping_.load()) permits_.acquire();
        if (!dropping_.load()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                blocks_.push_back(
                    {header->data, std::vector<uint8_t>(header->data, header->data + header->bytesToPlay)});
            }
            if (pace_ == Pace::kRealTime) {
                // Assumes 176400 bytes per second: 17640 bytes sleep 100 ms.
                std::this_thread::sleep_for(std::chrono::microseconds(header->bytesToPlay * 1000000ull / 176400));
            }
        }
        // Dropped blocks are still marked played and reported. The flag is set before the done
        // message, so the callback sees it.
        for (uint32_t message : extraMessages_) callback_(message, instance_);
        --inFlight_;
        markHeaderPlayed(*header);
        callback_(kWaveDoneMessage, instance_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++doneMessages_;
        }
        completed_.notify_all();
    }
}
