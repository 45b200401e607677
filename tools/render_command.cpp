// trellis render: renders a song stream to WAV (or bare PCM) exactly as the player plays it,
// through the player's own block loop.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <csignal>

#include <unistd.h>

#include "tools/platform.h"

#include "core/noise_table.h"
#include "sequencer/block_loop.h"
#include "sequencer/parallel_channels.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/song_file.h"
#include "tools/song_start.h"
#include "tools/wav_writer.h"

namespace {

// The temporary output file while rendering, removed if the render is interrupted.
char gPartialPath[4096];

// Removes the unfinished output, then restores the default action and raises the signal again, so
// the process still ends the way that signal ends it. The path is read from a fixed array that is
// filled before the handler is installed, so the handler needs no allocation.
extern "C" void removePartialAndStop(int signalNumber) {
    if (gPartialPath[0] != '\0') unlink(gPartialPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// The path is copied with its terminating zero before the handler is installed, so a signal never
// finds a half-copied name. An empty path, or one too long for the array, installs no handler at
// all.
void watchInterrupts(const std::string& temporaryPath) {
    if (temporaryPath.empty() || temporaryPath.size() >= sizeof gPartialPath) return;
    std::memcpy(gPartialPath, temporaryPath.c_str(), temporaryPath.size() + 1);
    setTerminationHandler(removePartialAndStop);
}

// The command's parsed values, shared by the --seconds validator and the run callback.
struct RenderOptions {
    std::string songPath;
    std::string outputPath;
    bool raw = false;
    // The text is kept because only its emptiness tells that no limit was given; `seconds` is
    // filled by the --seconds validator as the text is checked.
    std::string secondsText;  // empty: the whole song
    double seconds = 0.0;
    int from = 0;  // the order entry to start at
    // hardware_concurrency() returns 0 when the count is unknown, which gives 1 here.
    int threads = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
};

// Accepts only text that strtod consumes entirely, with no range error, finite and not negative:
// "1.5" gives 1.5, while "1.5s", "", "nan", "inf" and "-1" are refused.
bool parseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && errno == 0 && std::isfinite(seconds) && seconds >= 0.0;
}

// Receives the blocks of the shared loop, writes them as little-endian PCM and shows progress.
class PcmFileSink : public BlockSink {
public:
    // Holds a reference to `out`, which must outlive the sink.
    PcmFileSink(OutputFile& out, uint32_t totalFrames, bool showProgress)
        : out_(out), totalFrames_(totalFrames), showProgress_(showProgress) {}

    // The block loop renders interleaved stereo samples straight into this buffer, two per frame.
    int16_t* blockBuffer() override { return samples_; }

    void blockRendered(int16_t* data, int32_t frames) override {
        // bytes / 2 is the number of 16-bit samples to convert.
        const auto bytes = static_cast<uint32_t>(frames) * kPcmFrameBytes;
        samplesToLittleEndian(data, bytes / 2, bytes_);
        out_.write(bytes_, bytes);  // a failure is kept by the file and reported at the end
        written_ += static_cast<uint32_t>(frames);
        if (showProgress_) drawProgress();
    }

    // A newline only when a bar was drawn, so that a later message on stderr starts on a line of
    // its own.
    void finishProgress() {
        if (showProgress_ && drawn_) std::fputc('\n', stderr);
    }

private:
    void drawProgress() {
        // written_ is 64-bit, so written_ * 100 cannot wrap. A total of 0 frames (--seconds 0)
        // counts as 100%.
        const int percent = totalFrames_ == 0 ? 100 : static_cast<int>(written_ * 100 / totalFrames_);
        // The bar is redrawn at most once per whole percent.
        if (drawn_ && percent == lastPercent_) return;
        lastPercent_ = percent;
        drawn_ = true;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        // For example, 37% fills 37 * 40 / 100 = 14 cells.
        const int filled = percent * kWidth / 100;
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        const unsigned doneSeconds = static_cast<unsigned>(written_ / kSampleRate);
        const unsigned totalSeconds = static_cast<unsigned>(totalFrames_ / kSampleRate);
        std::fprintf(stderr, "\rrendering [%s] %3d%%  %u:%02u / %u:%02u", bar, percent, doneSeconds / 60,
                     doneSeconds % 60, totalSeconds / 60, totalSeconds % 60);
        std::fflush(stderr);
    }

    OutputFile& out_;
    const uint32_t totalFrames_;
    const bool showProgress_;
    uint64_t written_ = 0;
    int lastPercent_ = -1;
    bool drawn_ = false;
    int16_t samples_[2 * kBlockFrames];
    uint8_t bytes_[kBlockFrames * kPcmFrameBytes];
};

int runRender(const CLI::App& app, const RenderOptions& options) {
    if (options.outputPath == "-" && isatty(STDOUT_FILENO)) {
        return usageError(app, "refusing to write audio to a terminal; redirect standard output or use -o FILE");
    }

    // The noise table is filled before the song is loaded, as in the player.
    noiseTable();
    SongPtr song = loadSongFile(options.songPath);
    if (!song) return 1;

    if (!isOrderEntry(*song, options.from)) return orderEntryError(app, *song, options.from);
    startAtOrder(*song, options.from);
    uint32_t totalFrames = framesFromOrder(*song, options.from);
    if (!options.secondsText.empty()) {
        // The arithmetic stays in double, so a very large N cannot wrap a 32-bit count. The limit
        // only ever shortens the song. At 44100 frames a second, 0.00003 s gives floor(1.323 +
        // 0.5) = 1 frame.
        const double frames = std::floor(options.seconds * kSampleRate + 0.5);  // nearest whole frame
        if (frames < static_cast<double>(totalFrames)) totalFrames = static_cast<uint32_t>(frames);
    }
    // The byte count is 64-bit, so it cannot wrap. It is checked against the WAV limit before the
    // header's 32-bit cast; bare PCM has no such limit.
    const uint64_t totalBytes = static_cast<uint64_t>(totalFrames) * kPcmFrameBytes;
    if (!options.raw && totalBytes > kWavMaxDataBytes) {
        printMessage(songFileName(options.songPath) + ": " + std::to_string(totalBytes) +
                     " bytes of audio do not fit in a WAV file; use --raw");
        return 1;
    }

    OutputFile out;
    std::string error;
    if (!out.open(options.outputPath, error, options.songPath)) {
        printMessage(error);
        return 1;
    }
    // Installed after the output exists and before anything is written to it.
    watchInterrupts(out.temporaryPath());
    if (!options.raw) {
        const auto header = wavHeader(static_cast<uint32_t>(totalBytes));
        out.write(header.data(), header.size());
    }

    // The sink holds a whole block of samples and bytes: keep it off the stack.
    auto sink = std::make_unique<PcmFileSink>(out, totalFrames, isatty(STDERR_FILENO) != 0);
    // With one thread no ParallelChannels is made, and the loop receives a null pointer.
    std::optional<ParallelChannels> parallel;
    if (options.threads > 1) parallel.emplace(*song);
    renderSongBlocks(*song, *sink, totalFrames, parallel ? &*parallel : nullptr);
    // Ends the progress line before commit, so an error from commit starts on a new line.
    sink->finishProgress();

    const bool committed = out.commit(error);
    // Cleared whether or not commit succeeded, so a signal arriving later unlinks nothing under
    // the temporary name.
    gPartialPath[0] = '\0';
    if (!committed) {
        printMessage(error);
        return 1;
    }
    return 0;
}

}  // namespace

// The options live in a shared_ptr, so the validator and the run callback can still reach them
// after this function returns.
Command addRenderCommand(CLI::App& trellis) {
    CLI::App* app = trellis.add_subcommand("render", "render a song to WAV, sample for sample as the player plays it");
    app->footer(
        "Writes a 16-bit stereo 44100 Hz WAV file. A named output file is written under a\n"
        "temporary name and only appears when complete.\n"
        "\n"
        "Exit status: 0 done, 1 the song was refused or the output could not be written,\n"
        "2 bad usage.");
    auto options = std::make_shared<RenderOptions>();
    addSongArgument(*app, options->songPath);
    addOutputOption(*app, options->outputPath, "file to write; '-' writes to standard output")->required();
    app->add_flag("--raw", options->raw, "write bare little-endian PCM without the WAV header");
    app->add_option("--seconds", options->secondsText,
                    "render only the first N seconds (N >= 0, rounded to whole frames; a song\n"
                    "shorter than that is rendered whole)")
        ->type_name("N")
        ->check(CLI::Validator(
            [options](const std::string& text) {
                // An empty string accepts the value. Parsing also stores it in options->seconds.
                return parseSeconds(text, options->seconds) ? std::string()
                                                            : "'" + text + "' is not a number of seconds >= 0";
            },
            ""));
    addFromOption(*app, options->from);
    app->add_option("--threads", options->threads,
                    "render on 1 or 2 threads; the output is the same (default: 2 where there are\n"
                    "two cores or more)")
        ->type_name("N")
        ->check(CLI::Range(1, 2));
    return {app, [app, options]() { return runRender(*app, *options); }};
}
