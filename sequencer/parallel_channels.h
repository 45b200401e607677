// The channels' part of a block on two threads: the calling thread and one worker, started once.
// The channel groups (sequencer/channel_groups.h) are shared out between them, each group's
// channels in order on one thread, and every channel that can sound renders into a log of its
// own; the logs are then mixed in channel order, so the block has the bits that one thread
// gives, the block's samples shared out between the threads, as every sample's sums stand
// apart. Work is handed out piece by piece as the threads ask for it: when the worker is slow
// to run (another program busy on the other core), the calling thread does its share, and waits
// only for a piece the worker has begun. Nothing is allocated per block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/platform_sync.h"
#include "core/platform_thread.h"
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
    bool parallel() const { return worker_.running(); }

    void renderChannels(Song& song, int32_t frameCount, StereoFrame* masterInput) override;

private:
    struct Task {
        int32_t channelCount = 0;
        std::array<int32_t, kChannelCount> channels{};  // ascending
        int64_t lastNanoseconds = 0;                     // the last block's render time
    };

    // The block goes in two rounds of pieces: the tasks (even rounds), then the mix in
    // kMixPieces ranges of samples (odd rounds).
    static constexpr int32_t kMixPieces = 8;

    void work();
    // Runs pieces of the current round until none is left.
    void runPieces();
    // One round: wakes the worker, runs pieces with it and waits until every piece is done.
    void runRound();
    // Mixes samples [from, to) of every log, in channel order.
    void mixLogs(int32_t from, int32_t to);

    std::array<bool, kChannelCount> sounds_{};  // the channel has notes to play
    std::array<int32_t, kChannelCount> logIndex_{};
    std::unique_ptr<ChannelLog[]> logs_;
    std::unique_ptr<LoggedChunk[]> loggedChunks_;
    std::array<Task, kChannelCount> tasks_{};
    int32_t taskCount_ = 0;
    std::array<int32_t, kChannelCount> order_{};  // tasks, slowest first

    // The block being rendered, set before the worker is woken.
    Song* song_ = nullptr;
    int32_t frameCount_ = 0;
    StereoFrame* masterInput_ = nullptr;
    // A piece is claimed by taking a ticket: the round in the high half, the piece in the low.
    std::atomic<uint64_t> ticket_{0};
    std::atomic<int32_t> piecesDone_{0};
    uint32_t round_ = 0;

    PlatformSemaphore start_{0, 1 << 30};
    std::atomic<bool> stopping_{false};
    PlatformThread worker_;
};
