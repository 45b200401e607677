/*
 * Renders channels on the calling thread and one worker. Channels of one group make one task, and
 * each task renders its channels into their logs in a first round. A second round mixes all the
 * logs into the bus inputs, in fixed slices of the block. Both threads draw pieces from one ticket
 * counter, and each round waits until every piece is done.
 */
#include "sequencer/parallel_channels.h"

#include <algorithm>
#include <chrono>
#include <new>

ParallelChannels::ParallelChannels(const Song& song) {
    const ChannelGroups groups = groupChannels(song);
    std::array<int32_t, kChannelCount> taskOfGroup;
    taskOfGroup.fill(-1);
    int32_t logCount = 0;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        sounds_[c] = groups.hasNotes[c];
        if (!sounds_[c]) continue;
        // Only channels with notes get a log, so the logs are packed by logIndex_.
        logIndex_[c] = logCount++;
        int32_t& task = taskOfGroup[groups.group[c]];
        // Tasks are numbered by the first channel with notes in their group.
        if (task < 0) task = taskCount_++;
        Task& t = tasks_[task];
        t.channels[t.channelCount++] = c;
    }
    for (int32_t t = 0; t < taskCount_; ++t) order_[t] = t;
    if (taskCount_ < 2) return;  // nothing to share out

    logs_.reset(new (std::nothrow) ChannelLog[logCount]);
    const int32_t chunkCapacity = loggedChunkCapacity(song.samplesPerRow);
    loggedChunks_.reset(new (std::nothrow) LoggedChunk[static_cast<size_t>(logCount) * chunkCapacity]);
    // If either allocation fails, or start_ is not valid, the worker is not started.
    if (!logs_ || !loggedChunks_ || !start_.valid()) return;
    for (int32_t i = 0; i < logCount; ++i) {
        // Each log gets its own slice of chunkCapacity chunks within one shared array.
        logs_[i].chunks = loggedChunks_.get() + static_cast<size_t>(i) * chunkCapacity;
        logs_[i].chunkCapacity = chunkCapacity;
    }
    // Without a second thread the channels render one after the other.
    worker_.start([](void* self) { static_cast<ParallelChannels*>(self)->work(); }, this);
}

ParallelChannels::~ParallelChannels() {
    if (!worker_.running()) return;
    stopping_.store(true);
    start_.release();
    worker_.join();
}

void ParallelChannels::work() {
    for (;;) {
        start_.acquire();
        if (stopping_.load()) return;
        runPieces();
    }
}

void ParallelChannels::runPieces() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // The high 32 bits hold the round and the low 32 bits the piece. An odd round mixes. For
        // example, round 3 hands out 3<<32, 3<<32|1, and so on, as mix slices.
        const uint64_t ticket = ticket_.fetch_add(1);
        const bool mixing = (ticket >> 32) % 2 != 0;
        const auto piece = static_cast<int32_t>(ticket & 0xFFFFFFFFu);
        // A draw past the last piece ends this thread's share of the round.
        if (piece >= (mixing ? kMixPieces : taskCount_)) return;
        if (mixing) {
            // With 256 frames and 4 mix pieces, piece 1 mixes samples [64, 128).
            mixLogs(frameCount_ * piece / kMixPieces, frameCount_ * (piece + 1) / kMixPieces);
        } else {
            Task& task = tasks_[order_[piece]];
            const Clock::time_point begin = Clock::now();
            for (int32_t i = 0; i < task.channelCount; ++i) {
                const int32_t c = task.channels[i];
                renderChannelToLog(c, frameCount_, *song_, logs_[logIndex_[c]]);
            }
            task.lastNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        }
        // runRound waits on this count to know that the round is over.
        piecesDone_.fetch_add(1);
    }
}

void ParallelChannels::mixLogs(int32_t from, int32_t to) {
    for (int c = 0; c < kChannelCount; ++c) {
        if (sounds_[c]) mixChannelLog(logs_[logIndex_[c]], masterInput_, from, to);
    }
}

void ParallelChannels::runRound() {
    // runRound is called twice per block, so even rounds render and odd rounds mix.
    const int32_t pieces = round_ % 2 != 0 ? kMixPieces : taskCount_;
    piecesDone_.store(0);
    // The counters are reset before start_ is released, so the worker only draws tickets of this
    // round.
    ticket_.store(uint64_t{round_} << 32);
    start_.release();
    runPieces();
    // Only a piece the worker has begun is left: it is short, so wait for it awake.
    while (piecesDone_.load() < pieces) yieldThread();
    ++round_;
}

void ParallelChannels::renderChannels(Song& song, int32_t frameCount, StereoFrame* masterInput) {
    if (!parallel() || frameCount > kBlockFrames) {
        for (int c = 0; c < kChannelCount; ++c) renderChannel(c, frameCount, song, masterInput);
        return;
    }
    // Channels without notes add nothing: they only walk their rows, here and now.
    for (int c = 0; c < kChannelCount; ++c) {
        // These channels run before the rounds, on this thread alone.
        if (!sounds_[c]) renderChannel(c, frameCount, song, masterInput);
    }

    song_ = &song;
    frameCount_ = frameCount;
    masterInput_ = masterInput;
    runRound();  // the channels into their logs
    runRound();  // the logs into the bus inputs

    // The slowest tasks go first next time, so that the two threads finish close together.
    std::sort(order_.begin(), order_.begin() + taskCount_,
              [this](int32_t a, int32_t b) { return tasks_[a].lastNanoseconds > tasks_[b].lastNanoseconds; });
}
