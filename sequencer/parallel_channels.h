// The channels' part of a block on two threads: the calling thread and one worker, started once.
// The channel groups (sequencer/channel_groups.h) are shared out between them, each group's
// channels in order on one thread, and every channel that can sound renders into a log of its
// own; the logs are then mixed in channel order, so the block has the bits that one thread
// gives: each thread mixes half of the block's samples, as every sample's sums stand apart.
// Nothing is allocated per block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/platform_sync.h"
#include "sequencer/block_renderer.h"
#include "sequencer/channel.h"
#include "sequencer/channel_groups.h"

class ParallelChannels final : public ChannelStage {
public:
    // Plans the groups of `song` (the song this stage will render) and starts the worker.
    explicit ParallelChannels(const Song& song);
    ~ParallelChannels() override;
    ParallelChannels(const ParallelChannels&) = delete;
    ParallelChannels& operator=(const ParallelChannels&) = delete;

    // False when the worker could not be started; the channels then render on the calling thread.
    bool parallel() const { return worker_.joinable(); }

    void renderChannels(Song& song, int32_t frameCount, StereoFrame* masterInput) override;

private:
    struct Task {
        int32_t channelCount = 0;
        std::array<int32_t, kChannelCount> channels{};  // ascending
        int64_t lastNanoseconds = 0;                     // the last block's render time
    };

    enum class Phase { Render, Mix };

    void work();
    // Takes tasks from the shared list until none is left.
    void runTasks();
    // Mixes samples [from, to) of every log, in channel order.
    void mixLogs(int32_t from, int32_t to);
    // Runs `phase` on both threads: the worker's share and the calling thread's, and waits.
    void runOnBoth(Phase phase);

    std::array<bool, kChannelCount> sounds_{};  // the channel has notes to play
    std::array<int32_t, kChannelCount> logIndex_{};
    std::unique_ptr<ChannelLog[]> logs_;
    std::unique_ptr<LoggedChunk[]> loggedChunks_;
    std::array<Task, kChannelCount> tasks_{};
    int32_t taskCount_ = 0;
    std::array<int32_t, kChannelCount> order_{};  // tasks, slowest first

    // The block being rendered, set before the worker is woken.
    Phase phase_ = Phase::Render;
    Song* song_ = nullptr;
    int32_t frameCount_ = 0;
    StereoFrame* masterInput_ = nullptr;
    std::atomic<int32_t> nextTask_{0};

    PlatformSemaphore start_{0, 1};
    PlatformSemaphore finished_{0, 1};
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};
