// trellis play: plays a song stream file on the default audio output through the player's own
// audio stream, block by block, with a progress line and a clean stop on Ctrl-C. With --watch
// the file is checked between blocks and an edited song replaces the playing one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "core/noise_table.h"
#include "player/audio/system_wave_out.h"
#include "player/audio_stream.h"
#include "sequencer/block_loop.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/platform.h"
#include "tools/song_file.h"
#include "tools/song_start.h"
#include "tools/song_watch.h"

namespace {

constexpr int kInterruptedStatus = 130;

volatile std::sig_atomic_t interrupted = 0;

// The first Ctrl-C asks for a clean stop; a second one ends the process the usual way.
void onInterrupt(int signalNumber) {
    if (interrupted) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    interrupted = 1;
}

std::string displayName(const std::string& path) {
    if (path == "-") return "(standard input)";
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string clockText(uint32_t frames) {
    const uint32_t tenths = static_cast<uint32_t>(static_cast<uint64_t>(frames) * 10 / kSampleRate);
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%u", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

// Returns the length of the line, for clearLine.
int showProgress(const std::string& name, uint32_t played, uint32_t total) {
    const int length = std::printf("\r%s  %s / %s ", name.c_str(), clockText(played).c_str(), clockText(total).c_str());
    std::fflush(stdout);
    return length;
}

// Blanks the progress line so that a message on stderr starts at the left of the terminal.
void clearLine(int length) {
    std::printf("\r%*s\r", std::max(length - 1, 0), "");
    std::fflush(stdout);
}

struct PlayOptions {
    std::string songPath;
    int from = 0;  // the order entry to start at
    bool watch = false;
};

int runPlay(const CLI::App& app, const PlayOptions& options) {
    const std::string& songPath = options.songPath;
    if (options.watch && songPath == "-") {
        return usageError(app, "--watch needs a file; standard input cannot be watched");
    }
    noiseTable();  // filled before the song is loaded, as the player does
    // Taken before the read, so that an edit made while loading is seen at the first check.
    const FileState loadedState = options.watch ? fileState(songPath) : FileState{};
    SongPtr song = loadSongFile(songPath);
    if (!song) return 1;
    if (!isOrderEntry(*song, options.from)) return orderEntryError(app, *song, options.from);
    startAtOrder(*song, options.from);
    std::optional<SongWatch> watch;
    if (options.watch) watch.emplace(songPath, loadedState, wholeFileReader(songPath));

    SystemWaveOut output;
    AudioStream stream;
    if (openAudioStream(stream, output) != 0) {
        if (stream.device != nullptr) output.close();
        printMessage("cannot open the default audio output");
        return 1;
    }

    interrupted = 0;
    setInterruptHandler(onInterrupt);

    const bool showLine = isatty(STDOUT_FILENO) != 0;
    const std::string name = displayName(songPath);
    uint32_t total = framesFromOrder(*song, options.from);
    uint32_t written = 0;
    int lineLength = showLine ? showProgress(name, 0, total) : 0;
    // One block at a time, so that a stop request, and an edit when watching, are seen between
    // blocks: a new song is read and loaded here, never while a block renders.
    do {
        const uint32_t frames = std::min<uint32_t>(kBlockFrames, total - written);
        playSongFrames(stream, *song, frames);
        written += frames;
        if (watch && written < total) {
            SongWatch::Outcome outcome = watch->check(fileState(songPath), *song);
            if (outcome.change != SongWatch::Change::None && showLine) clearLine(lineLength);
            if (outcome.change == SongWatch::Change::Reloaded) {
                std::fprintf(stderr, "reloaded %s at order entry %d\n", name.c_str(), outcome.order);
                freeSong(std::move(song));
                song = std::move(outcome.song);
                total = written + framesFromOrder(*song, outcome.order);
            } else if (outcome.change == SongWatch::Change::Failed) {
                printMessage(outcome.error);
            }
        }
        if (showLine) lineLength = showProgress(name, written, total);
    } while (written < total && !interrupted);

    while (countDoneBlocks(stream) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closeAudioStream(stream);
    restoreInterruptHandler();
    if (showLine) std::fputs("\n", stdout);
    freeSong(std::move(song));
    return interrupted ? kInterruptedStatus : 0;
}

}  // namespace

Command addPlayCommand(CLI::App& trellis) {
    CLI::App* app = trellis.add_subcommand("play", "play a song on the default audio output");
    app->footer(
        "Plays SONG once on ALSA's \"default\" device, exactly as the player would. When standard\n"
        "output is a terminal, one line shows the song, the position and the length. Ctrl-C stops\n"
        "after the current block and lets the queued sound finish (a second Ctrl-C ends at once).\n"
        "\n"
        "With --watch the file is checked between blocks. After each change (modification time or\n"
        "size) it is read again: a song that loads replaces the playing one from row 0 of the\n"
        "order entry being played (the last entry if the new list is shorter); otherwise the\n"
        "error is printed once and the old song plays on. Not for standard input.\n"
        "\n"
        "Exit status: 0 played to the end, 1 the song was refused or no audio output could be\n"
        "opened, 2 bad usage, 130 stopped by Ctrl-C.");
    auto options = std::make_shared<PlayOptions>();
    addSongArgument(*app, options->songPath);
    addFromOption(*app, options->from);
    app->add_flag("--watch", options->watch, "reload SONG whenever the file changes and play on with it");
    return {app, [app, options]() { return runPlay(*app, *options); }};
}
