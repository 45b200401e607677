// trellis play: plays a song stream file on the default audio output through the player's own
// audio stream, block by block, with a progress line and a clean stop on Ctrl-C.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/noise_table.h"
#include "player/audio/alsa_wave_out.h"
#include "player/audio_stream.h"
#include "sequencer/block_loop.h"
#include "tools/commands.h"
#include "tools/song_file.h"
#include "tools/song_start.h"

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

void showProgress(const std::string& name, uint32_t played, uint32_t total) {
    std::printf("\r%s  %s / %s ", name.c_str(), clockText(played).c_str(), clockText(total).c_str());
    std::fflush(stdout);
}

struct PlayOptions {
    std::string songPath;
    int from = 0;  // the order entry to start at
};

int runPlay(const CLI::App& app, const PlayOptions& options) {
    const std::string& songPath = options.songPath;
    noiseTable();  // filled before the song is loaded, as the player does
    SongPtr song = loadSongFile(songPath);
    if (!song) return 1;
    if (!isOrderEntry(*song, options.from)) return orderEntryError(app, *song, options.from);
    startAtOrder(*song, options.from);

    AlsaWaveOut output;
    AudioStream stream;
    if (openAudioStream(stream, output) != 0) {
        if (stream.device != nullptr) output.close();
        std::fputs("trellis play: cannot open the default audio output\n", stderr);
        return 1;
    }

    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    interrupted = 0;
    sigaction(SIGINT, &action, &previous);

    const bool showLine = isatty(STDOUT_FILENO) != 0;
    const std::string name = displayName(songPath);
    const uint32_t total = framesFromOrder(*song, options.from);
    uint32_t written = 0;
    if (showLine) showProgress(name, 0, total);
    // One block at a time, so that a stop request is seen between blocks.
    do {
        const uint32_t frames = std::min<uint32_t>(kBlockFrames, total - written);
        playSongFrames(stream, *song, frames);
        written += frames;
        if (showLine) showProgress(name, written, total);
    } while (written < total && !interrupted);

    while (countDoneBlocks(stream) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closeAudioStream(stream);
    sigaction(SIGINT, &previous, nullptr);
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
        "Exit status: 0 played to the end, 1 the song was refused or no audio output could be\n"
        "opened, 2 bad usage, 130 stopped by Ctrl-C.");
    auto options = std::make_shared<PlayOptions>();
    addSongArgument(*app, options->songPath);
    addFromOption(*app, options->from);
    return {app, [app, options]() { return runPlay(*app, *options); }};
}
