// How long the song text compiler takes to answer a text of 16 MiB made of one statement kind
// (the largest file the tools read), and the most memory it holds meanwhile. Every kind must be
// answered within 2 seconds: the format's counts are refused at the first statement past them,
// names are looked up in a hash map, and lines are read one at a time, so a text costs time in
// proportion to what is read before its first error and memory in proportion to the song.
//
// Counters:
//   answered_at_line  where the answer came: the error's line, or 0 when the text compiled;
//   peak_heap_mib     the most heap in use while compiling (the text itself not counted);
//   text_mib          the text's size.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "songtext/song_text.h"

namespace {

std::atomic<bool> gTrackHeap{false};
std::atomic<long long> gHeapInUse{0};
std::atomic<long long> gHeapPeak{0};

void* allocate(std::size_t bytes) {
    void* p = std::malloc(bytes != 0 ? bytes : 1);
    if (p == nullptr) throw std::bad_alloc();
    if (gTrackHeap) {
        const long long inUse = gHeapInUse += static_cast<long long>(malloc_usable_size(p));
        long long peak = gHeapPeak;
        while (inUse > peak && !gHeapPeak.compare_exchange_weak(peak, inUse)) {
        }
    }
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    if (gTrackHeap) gHeapInUse -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

// `line(k)` for k = 0, 1, ... after `head`, until the text is as large as a song file may be.
std::string fill(const std::string& head, const std::function<std::string(long)>& line) {
    std::string text = head;
    for (long k = 0;; ++k) {
        const std::string next = line(k);
        if (text.size() + next.size() > kMaxSongTextBytes) break;
        text += next;
    }
    return text;
}

std::string same(const std::string& line) {
    return fill("", [&](long) { return line; });
}

const std::string kSong = "instrument lead\n  Sine\nbus master\n  Distortion dry 1\npattern a tracks 1\n";

void compileText(benchmark::State& state, const std::string& text) {
    int answeredAt = 0;
    for (auto _ : state) {
        std::vector<uint8_t> stream;
        TextError error;
        gHeapInUse = 0;
        gHeapPeak = 0;
        gTrackHeap = true;
        const bool compiled = compileSongText(text, "bench.txt", stream, error);
        gTrackHeap = false;
        answeredAt = compiled ? 0 : error.line;
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["answered_at_line"] = answeredAt;
    state.counters["peak_heap_mib"] = static_cast<double>(gHeapPeak) / (1 << 20);
    state.counters["text_mib"] = static_cast<double>(text.size()) / (1 << 20);
}

void registerAll() {
    struct Kind {
        const char* name;
        std::function<std::string()> text;
    };
    const Kind kinds[] = {
        {"instruments", [] { return fill("", [](long k) { return "instrument i" + std::to_string(k) + "\n  Sine\n"; }); }},
        {"patterns", [] { return fill("", [](long k) { return "pattern p" + std::to_string(k) + " tracks 1\n"; }); }},
        {"orders", [] { return fill(kSong, [](long) { return std::string("order a\n"); }); }},
        {"order_entries", [] { return fill(kSong + "order", [](long) { return std::string(" a"); }); }},
        {"channels", [] { return fill("", [](long k) { return "channel " + std::to_string(k % 32) + " volume 1\n"; }); }},
        {"buses", [] { return fill("", [](long k) { return "bus " + std::to_string(k % 8) + "\n"; }); }},
        {"units", [] { return fill("bus master\n", [](long) { return std::string("  Distortion dry 1\n"); }); }},
        {"tempo", [] { return same("bpm 120\nspeed 4\n"); }},
        {"send_buses", [] { return same("sendBuses 1\n"); }},
        {"envelopes", [] { return fill("bpm 120\nspeed 4\ninstrument x\n", [](long) { return std::string("  amp attack 5ms decay 2rows\n"); }); }},
        {"nodes", [] { return fill("instrument x\n", [](long k) { return std::string(k % 1000 + 2, ' ') + "Sine\n"; }); }},
        {"node_values", [] { return fill("instrument x\n  Sine", [](long) { return std::string(" amplitude 0.5"); }); }},
        {"rows", [] { return fill(kSong, [](long k) { return "  " + std::to_string(k % 64) + " | C-5 lead\n"; }); }},
        {"stacked_cells", [] { return fill(kSong + "  00 | stack", [](long) { return std::string(" off"); }); }},
        {"bars", [] { return same("|"); }},
        {"word", [] { return same("a"); }},
        {"lines_of_a", [] { return same("a\n"); }},
        {"comments", [] { return same("# a comment line\n"); }},
        {"blank_lines", [] { return same("\n"); }},
        {"whole_number_digits", [] { return fill("bpm ", [](long) { return std::string("0"); }); }},
        {"float_digits", [] { return fill("instrument x\n  Sine amplitude 0.", [](long) { return std::string("1"); }); }},
    };
    for (const Kind& kind : kinds) {
        auto text = std::make_shared<std::string>(kind.text());
        benchmark::RegisterBenchmark((std::string("CompileText16MiB/") + kind.name).c_str(),
                                     [text](benchmark::State& state) { compileText(state, *text); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
