// Render speed of the engine on songs of songs/, through the player's own block loop: the
// player's song (Quenvale), the engine song (plucked strings, filtered saws, noise under an
// Adsr, slides, a delay on a send bus, a compressor and a distortion on the master) and the
// dense 20-channel song.
//
// Each song is rendered whole, in one run: once on the plain path (the engine's shortcuts off,
// one thread), then with the shortcuts on one thread and on two. Counters:
//   x_realtime, x_realtime_2threads  seconds of audio rendered per second of wall time;
//   x_plain, x_plain_2threads        how many times faster than the plain path;
//   slowest_block_pct                the slowest block on one thread, in percent of the 250 ms
//                                    it plays for (the player renders one while the other plays);
//   slowest_block_pct_2threads       the same on two threads;
//   slowest_block_at_s               where in the song the slowest block on one thread starts;
//   allocations                      operator new calls inside the block loop, on either thread
//                                    (must be 0; load_allocations shows that the hook counts);
//   peak_memory_mib                  the process's peak resident memory so far.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include <sys/resource.h>

#include "core/noise_table.h"
#include "core/shortcuts.h"
#include "sequencer/block_loop.h"
#include "sequencer/parallel_channels.h"
#include "song/loader.h"

// GCC cannot see that the replaced operators below pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};

void* allocate(std::size_t bytes) {
    if (gCountAllocations) ++gAllocations;
    return std::malloc(bytes != 0 ? bytes : 1);
}

void* allocateAligned(std::size_t bytes, std::align_val_t alignment) {
    if (gCountAllocations) ++gAllocations;
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (bytes + align - 1) / align * align;
    return std::aligned_alloc(align, rounded != 0 ? rounded : align);
}

}  // namespace

// Every allocation of the program goes through these, so renderBlock's can be counted.
void* operator new(std::size_t bytes) {
    if (void* p = allocate(bytes)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    if (void* p = allocate(bytes)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    if (void* p = allocateAligned(bytes, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    if (void* p = allocateAligned(bytes, alignment)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

// Times each block and counts allocations between the loop's two calls around renderBlock.
class TimingSink : public BlockSink {
public:
    int16_t* blockBuffer() override {
        gCountAllocations = true;
        start_ = Clock::now();
        return block_.data();
    }
    void blockRendered(int16_t* data, int32_t blockFrames) override {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        gCountAllocations = false;
        if (seconds > slowestSeconds) {
            slowestSeconds = seconds;
            slowestStart = frames;
        }
        frames += static_cast<uint64_t>(blockFrames);
        benchmark::DoNotOptimize(data);
    }
    double slowestSeconds = 0.0;
    uint64_t slowestStart = 0;  // its first frame
    uint64_t frames = 0;

private:
    std::vector<int16_t> block_ = std::vector<int16_t>(2 * kBlockFrames);
    Clock::time_point start_;
};

// A song compiled by the build from songs/NAME.txt.
SongPtr benchSong(const char* name) {
    std::ifstream in(std::string(TRELLIS_SONG_DIR) + "/" + name + ".song", std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadSong(stream.data(), stream.size());
}

struct Timing {
    double seconds = 0.0;        // the whole render, wall time
    double slowestBlock = 0.0;   // seconds
    double slowestAt = 0.0;      // its start in the song, seconds
    double audioSeconds = 0.0;
    long allocations = 0;
};

// Renders the whole song once, loaded afresh, with or without the shortcuts, on 1 or 2 threads.
Timing timeRender(const char* name, bool shortcuts, int threads) {
    SongPtr song = benchSong(name);
    Timing timing;
    if (!song) return timing;
    setEngineShortcuts(shortcuts);
    TimingSink sink;
    const Clock::time_point start = Clock::now();
    std::optional<ParallelChannels> parallel;  // its worker and logs are made before the first block
    if (threads > 1) parallel.emplace(*song);
    const long before = gAllocations;
    renderSongBlocks(*song, sink, songFrameCount(*song), parallel ? &*parallel : nullptr);
    timing.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    setEngineShortcuts(true);
    timing.allocations = gAllocations - before;
    timing.slowestBlock = sink.slowestSeconds;
    timing.slowestAt = static_cast<double>(sink.slowestStart) / kSampleRate;
    timing.audioSeconds = static_cast<double>(sink.frames) / kSampleRate;
    return timing;
}

double peakMemoryMib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void renderSong(benchmark::State& state, const char* name) {
    noiseTable();  // filled before the clock starts
    gAllocations = 0;
    gCountAllocations = true;
    SongPtr song = benchSong(name);
    gCountAllocations = false;
    const long loadAllocations = gAllocations;
    if (!song) {
        state.SkipWithError("the benchmark song was refused by the loader");
        return;
    }
    int channels = 0;
    for (const Channel& channel : song->channels) channels += channel.volume > 0.0f || channel.sendAmount > 0.0f ? 1 : 0;
    song.reset();

    const Timing plain = timeRender(name, false, 1);
    Timing one;
    Timing two;
    for (auto _ : state) {
        one = timeRender(name, true, 1);
        two = timeRender(name, true, 2);
    }
    const double blockSeconds = static_cast<double>(kBlockFrames) / kSampleRate;
    state.counters["x_realtime"] = one.audioSeconds / one.seconds;
    state.counters["x_realtime_2threads"] = two.audioSeconds / two.seconds;
    state.counters["x_plain"] = plain.seconds / one.seconds;
    state.counters["x_plain_2threads"] = plain.seconds / two.seconds;
    state.counters["slowest_block_pct"] = 100.0 * one.slowestBlock / blockSeconds;
    state.counters["slowest_block_pct_2threads"] = 100.0 * two.slowestBlock / blockSeconds;
    state.counters["slowest_block_at_s"] = one.slowestAt;
    state.counters["allocations"] = static_cast<double>(one.allocations + two.allocations);
    state.counters["load_allocations"] = static_cast<double>(loadAllocations);
    state.counters["peak_memory_mib"] = peakMemoryMib();
    state.counters["channels"] = channels;
}

// Each song whole, once: a run takes about as long as the plain path plus the two fast ones.
BENCHMARK_CAPTURE(renderSong, quenvale, "quenvale")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(renderSong, engine, "engine")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(renderSong, dense, "dense")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
