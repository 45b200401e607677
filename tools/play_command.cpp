// trellis play: plays a song stream file on the default audio output through the player's own
// audio stream, block by block (play_session.cpp), with a progress line and a clean stop on
// Ctrl-C. With --watch the file is checked between blocks and an edited song replaces the
// playing one.
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "core/noise_table.h"
#include "player/audio/system_wave_out.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/platform.h"
#include "tools/play_session.h"
#include "tools/song_file.h"
#include "tools/song_start.h"
#include "tools/song_watch.h"

namespace {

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
    if (path == "-") return songFileName(path);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

    PlaySettings settings;
    settings.songPath = songPath;
    settings.name = displayName(songPath);
    settings.from = options.from;
    settings.showProgress = isatty(STDOUT_FILENO) != 0;

    interrupted = 0;
    setInterruptHandler(onInterrupt);
    SystemWaveOut output;
    const int status = playOnOutput(output, song, settings, watch ? &*watch : nullptr, interrupted);
    restoreInterruptHandler();
    freeSong(std::move(song));
    return status;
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
        "error is printed once and the old song plays on, as it does when the file is removed\n"
        "(said once). Not for standard input.\n"
        "\n"
        "If the audio device fails or stops playing for more than two seconds, playing ends with\n"
        "a message saying where.\n"
        "\n"
        "Exit status: 0 played to the end, 1 the song was refused, no audio output could be\n"
        "opened or the device failed, 2 bad usage, 130 stopped by Ctrl-C.");
    auto options = std::make_shared<PlayOptions>();
    addSongArgument(*app, options->songPath);
    addFromOption(*app, options->from);
    app->add_flag("--watch", options->watch, "reload SONG whenever the file changes and play on with it");
    return {app, [app, options]() { return runPlay(*app, *options); }};
}
