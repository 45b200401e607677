// Where the engine allocates. Running out of memory while a song is built: every allocation of
// the load fails in turn, and each time the loader refuses the stream with a reason instead of
// crashing, and releases what it had built (the sanitizer build's leak check would see anything
// left behind). Rendering: once a song is loaded, playing it allocates nothing.
//
// The program replaces the global allocation functions, so it is kept apart from the other
// tests, whose new and delete the sanitizers keep checking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "sequencer/block_loop.h"
#include "sequencer/block_renderer.h"
#include "sequencer/parallel_channels.h"
#include "song/loader.h"
#include "songtext/song_text.h"
#include "tests/support/song_files.h"

namespace {

// Allocations still to succeed before exactly one fails; negative: none fails. Only this file's
// test sets it.
long allocationsBeforeFailure = -1;
// Every allocation of the program, counted, from any thread.
std::atomic<long> allocationCount{0};

void* allocate(std::size_t size) {
    ++allocationCount;
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form of the replaceable allocation functions that the program uses goes through
// allocate(), so that allocation and release always match.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(AllocationFailure, EveryFailingAllocationOfALoadIsARefusal) {
    const std::vector<uint8_t> stream = song_files::songStream("tour");
    int refusals = 0;
    for (long budget = 0;; ++budget) {
        LoadError error;
        allocationsBeforeFailure = budget;
        SongPtr song = loadSong(stream.data(), stream.size(), error);
        allocationsBeforeFailure = -1;
        if (song) break;  // the load needs fewer allocations than the budget
        ASSERT_EQ(error.message, "out of memory while building the song") << "budget " << budget;
        ++refusals;
    }
    // The load allocates the song, its terminals, every node and every unit.
    EXPECT_GT(refusals, 4 * kMaxInstruments);
}

// Running out of memory while compiling a text is a refusal with the loader's words, wherever it
// happens: in the compiler's own records, in the stream it writes, or in the load that checks it.
TEST(AllocationFailure, EveryFailingAllocationOfACompileIsARefusal) {
    const std::string text =
        "bpm 120\nspeed 4\ninstrument lead\n  amp attack 2ms decay 1rows\n  Lowpass cutoff 0.2\n"
        "    Saw amplitude 0.5\nchannel 0 volume 0.5 bus 0\nsendBuses 1\nbus 0\n  Delay length 5512\n"
        "bus master\n  Distortion dry 1\npattern verse tracks 2\n  00 | C-5 lead | off\n  08 | off |\n"
        "order verse*2\n";
    int refusals = 0;
    for (long budget = 0;; ++budget) {
        std::vector<uint8_t> stream;
        TextError error;
        allocationsBeforeFailure = budget;
        const bool compiled = compileSongText(text, "song.txt", stream, error);
        const bool failedOne = allocationsBeforeFailure < 0;
        allocationsBeforeFailure = -1;
        if (!failedOne) break;  // the compile needs fewer allocations than the budget
        if (compiled) continue;  // what the song does without (its recordings) is left out
        ASSERT_NE(error.message.find("out of memory while building the song"), std::string::npos)
            << "budget " << budget << ": " << error.describe();
        EXPECT_TRUE(stream.empty());
        ++refusals;
    }
    EXPECT_GT(refusals, 100);
}

// Keeps a checksum of the blocks in a buffer of its own, so that it allocates nothing either.
class ChecksumSink final : public BlockSink {
public:
    int16_t* blockBuffer() override { return block_; }
    void blockRendered(int16_t* data, int32_t frames) override {
        for (int32_t i = 0; i < 2 * frames; ++i) checksum = checksum * 31 + static_cast<uint16_t>(data[i]);
        ++blocks;
    }
    uint64_t checksum = 0;
    int blocks = 0;

private:
    int16_t block_[2 * kBlockFrames];
};

TEST(Allocation, RenderingASongAllocatesNothing) {
    for (const char* name : {"tour", "engine"}) {
        const std::vector<uint8_t> stream = song_files::songStream(name);
        SongPtr song = loadSong(stream.data(), stream.size());
        ASSERT_TRUE(song) << name;
        auto sink = std::make_unique<ChecksumSink>();
        const long before = allocationCount;
        renderSongBlocks(*song, *sink);
        EXPECT_EQ(allocationCount - before, 0);
        EXPECT_GT(sink->blocks, 1);
        EXPECT_NE(sink->checksum, 0u) << "the song made a sound";
    }
}

// On two threads: the worker is started and the channels' logs are made before the first block;
// from then on neither thread allocates.
TEST(Allocation, RenderingOnTwoThreadsAllocatesNothing) {
    for (const char* name : {"quenvale", "dense"}) {
        const std::vector<uint8_t> stream = song_files::songStream(name);
        SongPtr song = loadSong(stream.data(), stream.size());
        ASSERT_TRUE(song) << name;
        ParallelChannels parallel(*song);
        ASSERT_TRUE(parallel.parallel()) << name;
        auto block = std::make_unique<int16_t[]>(2 * kBlockFrames);
        const long before = allocationCount;
        for (int i = 0; i < 12; ++i) renderBlock(*song, block.get(), kBlockFrames, parallel);
        EXPECT_EQ(allocationCount - before, 0) << name;
    }
}

}  // namespace
