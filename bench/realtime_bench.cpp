// Whether the player keeps real time: the player's song (Quenvale) rendered block by block
// through the player's own block loop, once on a quiet machine and once with another core kept
// fully busy by a thread spinning on double arithmetic. Where the system allows it, the render
// runs on one CPU and the busy thread on another, so that the load is beside the player
// (sharing caches and memory bandwidth), not in its time slices.
//
// Counters: late_blocks, blocks whose render took longer than they take to play (the player
// renders one block while the other plays, so a late block is a gap in the sound); slowest,
// the slowest block's render time as a fraction of its playing time (1 = just in time);
// x_realtime, seconds of audio rendered per second; pinned, 1 when the two threads were placed
// on CPUs of their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include "core/noise_table.h"
#include "sequencer/block_loop.h"
#include "song/loader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times each block between the loop's two calls around renderBlock, against its playing time.
class LatenessSink final : public BlockSink {
public:
    int16_t* blockBuffer() override {
        start_ = Clock::now();
        return block_.data();
    }
    void blockRendered(int16_t* data, int32_t frames) override {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const double playing = static_cast<double>(frames) / kSampleRate;
        if (seconds > playing) ++lateBlocks;
        slowest = std::max(slowest, seconds / playing);
        ++blocks;
        benchmark::DoNotOptimize(data);
    }
    long lateBlocks = 0;
    long blocks = 0;
    double slowest = 0.0;

private:
    std::vector<int16_t> block_ = std::vector<int16_t>(2 * kBlockFrames);
    Clock::time_point start_;
};

// Placing threads on CPUs: Linux only; elsewhere nothing is pinned.
#ifdef __linux__
bool pin(pthread_t thread, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}
// The first two CPUs this process may run on, or false when there are fewer.
bool twoCpus(int& first, int& second) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    int found[2] = {-1, -1};
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set)) found[count++] = cpu;
    }
    first = found[0];
    second = found[1];
    return count == 2;
}
#endif

// Keeps one core busy (on `cpu`, when not negative) until destroyed.
class BusyCore {
public:
    explicit BusyCore(int cpu) {
        thread_ = std::thread([this] {
            double x = 1.0;
            while (!stop_.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 4096; ++i) x = x * 1.0000001 + 1e-9;
                benchmark::DoNotOptimize(x);
            }
        });
#ifdef __linux__
        if (cpu >= 0) pin(thread_.native_handle(), cpu);
#else
        (void)cpu;
#endif
    }
    ~BusyCore() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

SongPtr playerSong() {
    std::ifstream in(std::string(TRELLIS_SONG_DIR) + "/quenvale.song", std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadSong(stream.data(), stream.size());
}

void playerSongBlocks(benchmark::State& state, bool otherCoreBusy) {
    noiseTable();
    // The render on the first CPU, the busy thread on the second; put back afterwards.
    bool pinned = false;
    int busyCpu = -1;
#ifdef __linux__
    cpu_set_t previous;
    int renderCpu = -1;
    if (otherCoreBusy && twoCpus(renderCpu, busyCpu) &&
        pthread_getaffinity_np(pthread_self(), sizeof previous, &previous) == 0) {
        pinned = pin(pthread_self(), renderCpu);
    }
#endif
    if (!pinned) busyCpu = -1;

    LatenessSink sink;
    double audioSeconds = 0.0;
    double renderSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        SongPtr song = playerSong();  // a fresh song each time: the render starts from the top
        if (!song) {
            state.SkipWithError("the player's song was refused by the loader");
            break;
        }
        state.ResumeTiming();
        std::unique_ptr<BusyCore> busy;
        if (otherCoreBusy) busy = std::make_unique<BusyCore>(busyCpu);
        const Clock::time_point start = Clock::now();
        renderSongBlocks(*song, sink);
        renderSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        audioSeconds += static_cast<double>(songFrameCount(*song)) / kSampleRate;
    }
#ifdef __linux__
    if (pinned) pthread_setaffinity_np(pthread_self(), sizeof previous, &previous);
#endif

    state.counters["late_blocks"] = static_cast<double>(sink.lateBlocks);
    state.counters["slowest"] = sink.slowest;
    state.counters["blocks"] = static_cast<double>(sink.blocks);
    state.counters["x_realtime"] = renderSeconds > 0.0 ? audioSeconds / renderSeconds : 0.0;
    state.counters["pinned"] = pinned ? 1 : 0;
}

// One render of the whole song (3:33, 853 blocks) each: a few seconds.
BENCHMARK_CAPTURE(playerSongBlocks, quiet, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(playerSongBlocks, other_core_busy, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
