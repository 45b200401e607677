// trellis play once its song is loaded: the song played block by block on a wave output, with
// the progress line, the --watch reloads, a stop on request, and a clear end when the audio
// device fails or stops playing. Apart from the command line, so that tests can run it on the
// recording test output.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "player/audio/wave_out.h"
#include "player/audio_stream.h"
#include "song/song.h"
#include "tools/song_watch.h"

constexpr int kInterruptedStatus = 130;

struct PlaySettings {
    std::string songPath;        // the file played, read again with --watch
    std::string name;            // how the progress line names the song
    int from = 0;                // the order entry the song starts at
    bool showProgress = false;   // the progress line on standard output (a terminal)
    uint32_t stallMarginMs = kDefaultStallMarginMs;
};

// Plays `song`, positioned at order entry settings.from, to its end on `output`; `watch`, when
// not null, is checked between blocks and may replace `song`. `stop` is looked at between
// blocks; once set, the queued sound finishes and playing ends. Returns the exit status: 0
// played to the end, 1 the output could not be opened or the device failed or stalled (the
// reason on stderr), 130 stopped.
int playOnOutput(WaveOut& output, SongPtr& song, const PlaySettings& settings, SongWatch* watch,
                 const volatile std::sig_atomic_t& stop);
