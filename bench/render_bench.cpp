// Render speed of the whole engine on a song of songs/ (plucked strings, filtered saws,
// noise under an Adsr, a vibrato sine, slides, a delay on a send bus, a compressor and a
// distortion on the master), through the player's own block loop.
//
// Counters: x_realtime, seconds of audio rendered per second of wall time; x_plain, how many
// times faster than the same song rendered with the engine's shortcuts off (timed in the same
// run); slowest_block_ms, the longest single block (a block of 11028 frames must take well
// under its 250 ms of playing time); allocations, operator new calls inside renderBlock, which
// must be 0 (load_allocations shows that the counting hook sees the loader's allocations).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/noise_table.h"
#include "core/shortcuts.h"
#include "sequencer/block_loop.h"
#include "song/loader.h"

// GCC cannot see that the replaced operators below pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

bool gCountAllocations = false;
long gAllocations = 0;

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
        if (seconds > slowestSeconds) slowestSeconds = seconds;
        frames += static_cast<uint64_t>(blockFrames);
        benchmark::DoNotOptimize(data);
    }
    double slowestSeconds = 0.0;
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
    // The plain path once, on a song of its own, for the ratio.
    TimingSink plainSink;
    SongPtr plainSong = benchSong(name);
    setEngineShortcuts(false);
    const Clock::time_point plainStart = Clock::now();
    renderSongBlocks(*plainSong, plainSink);
    const double plainSeconds = std::chrono::duration<double>(Clock::now() - plainStart).count();
    setEngineShortcuts(true);

    TimingSink sink;
    gAllocations = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) renderSongBlocks(*song, sink);
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double perRender = wallSeconds / static_cast<double>(state.iterations());
    state.counters["x_plain"] = perRender > 0.0 ? plainSeconds / perRender : 0.0;

    const double audioSeconds = static_cast<double>(sink.frames) / kSampleRate;
    state.counters["x_realtime"] = wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0;
    state.counters["slowest_block_ms"] = sink.slowestSeconds * 1000.0;
    state.counters["allocations"] = static_cast<double>(gAllocations);
    state.counters["load_allocations"] = static_cast<double>(loadAllocations);
    int channels = 0;
    for (const Channel& channel : song->channels) channels += channel.volume > 0.0f || channel.sendAmount > 0.0f ? 1 : 0;
    state.counters["channels"] = channels;
}

// The engine song (5 channels) and the dense song (20 channels).
BENCHMARK_CAPTURE(renderSong, engine, "engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderSong, dense, "dense")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
