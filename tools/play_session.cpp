#include "tools/play_session.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sequencer/block_loop.h"
#include "tools/messages.h"
#include "tools/song_start.h"

namespace {

std::string clockText(uint64_t frames) {
    const uint64_t tenths = frames * 10 / kSampleRate;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02u.%u", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned>(tenths / 10 % 60), static_cast<unsigned>(tenths % 10));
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

// Where the device gave up, as a time into this playing and a block number: every block but
// the last is a full one.
void reportFault(const AudioStream& stream) {
    const char* what = stream.fault == StreamFault::kStalled ? "stopped playing" : "failed";
    const uint64_t frames = uint64_t{stream.faultBlock} * kBlockFrames;
    printMessage(std::string("the audio device ") + what + " at " + clockText(frames) + " (block " +
                 std::to_string(stream.faultBlock) + ")");
}

}  // namespace

int playOnOutput(WaveOut& output, SongPtr& song, const PlaySettings& settings, SongWatch* watch,
                 const volatile std::sig_atomic_t& stop) {
    AudioStream stream;
    stream.stallMarginMs = settings.stallMarginMs;
    if (openAudioStream(stream, output) != 0) {
        if (stream.device != nullptr) output.close();
        printMessage("cannot open the default audio output");
        return 1;
    }

    const bool showLine = settings.showProgress;
    uint32_t total = framesFromOrder(*song, settings.from);
    uint32_t written = 0;
    int lineLength = showLine ? showProgress(settings.name, 0, total) : 0;
    // One block at a time, so that a stop request, and an edit when watching, are seen between
    // blocks: a new song is read and loaded here, never while a block renders.
    do {
        const uint32_t frames = std::min<uint32_t>(kBlockFrames, total - written);
        playSongFrames(stream, *song, frames);
        if (stream.fault != StreamFault::kNone) break;
        written += frames;
        if (watch != nullptr && written < total) {
            SongWatch::Outcome outcome = watch->check(fileState(settings.songPath), *song);
            if (outcome.change != SongWatch::Change::None && showLine) clearLine(lineLength);
            if (outcome.change == SongWatch::Change::Reloaded) {
                printMessage("reloaded " + settings.name + " at order entry " + std::to_string(outcome.order));
                freeSong(std::move(song));
                song = std::move(outcome.song);
                total = written + framesFromOrder(*song, outcome.order);
            } else if (outcome.change == SongWatch::Change::Failed) {
                printMessage(outcome.error);
            } else if (outcome.change == SongWatch::Change::Removed) {
                printMessage(settings.name + " was removed; the last version that loaded plays on");
            }
        }
        if (showLine) lineLength = showProgress(settings.name, written, total);
    } while (written < total && !stop);

    drainAudioStream(stream);
    closeAudioStream(stream);
    if (showLine) std::fputs("\n", stdout);
    if (stream.fault != StreamFault::kNone) {
        reportFault(stream);
        return 1;
    }
    return stop ? kInterruptedStatus : 0;
}
