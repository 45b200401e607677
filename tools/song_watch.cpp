/*
 * Decides, at each check between blocks, whether the watched song file was edited and, if so,
 * reads and loads it again. fileState gives the stat'd time and size; SongWatch compares that with
 * the last state it saw, reads through the reader it was given, turns the bytes into a song with
 * songFromBytes, and places the new song at the order entry the playing one has reached. Only the
 * reader and the state passed in touch the file, so tests can drive check with made-up states and
 * bytes.
 */
#include "tools/song_watch.h"

#include <algorithm>
#include <utility>

#include "tools/platform.h"
#include "tools/song_file.h"
#include "tools/song_start.h"

FileState fileState(const std::string& path) {
    FileState state;
    state.exists = fileTimeAndSize(path, state.modifiedNanoseconds, state.size);
    // A failed stat returns the default state, so leftover time and size fields never tell one
    // missing file apart from another.
    return state.exists ? state : FileState{};
}

SongFileReader wholeFileReader(const std::string& path) {
    return [path](std::vector<uint8_t>& bytes, std::string& error) { return readFileBytes(path, bytes, error); };
}

int continuingOrderEntry(const Song& playing, const Song& next) {
    // Clamped on both sides: playing at entry 5 with a replacement of 3 entries gives 2; a
    // replacement with no entries gives max(0, -1), which is 0.
    return std::max(0, std::min(playing.position.order, next.orderCount - 1));
}

SongWatch::SongWatch(std::string name, FileState loaded, SongFileReader read)
    : name_(std::move(name)), seen_(loaded), read_(std::move(read)) {}

SongWatch::Outcome SongWatch::check(const FileState& now, const Song& playing) {
    Outcome outcome;
    if (!now.exists) {
        // Only the second miss in a row reports Removed, so a file that stays gone is reported
        // once and a single miss during a rename-save reports nothing.
        if (++missingChecks_ == 2) outcome.change = Change::Removed;
        return outcome;
    }
    missingChecks_ = 0;
    // Unchanged time and size means no edit, so nothing is read.
    if (now == seen_) return outcome;
    // Seen from now on whatever the result, so that one broken edit is reported only once.
    seen_ = now;
    std::vector<uint8_t> bytes;
    if (!read_(bytes, outcome.error)) {
        outcome.change = Change::Failed;
        return outcome;
    }
    outcome.song = songFromBytes(std::move(bytes), name_, outcome.error);
    if (!outcome.song) {
        outcome.change = Change::Failed;
        return outcome;
    }
    outcome.change = Change::Reloaded;
    // The new song starts at row 0 of that entry; play state of the old song is not carried over
    // here.
    outcome.order = continuingOrderEntry(playing, *outcome.song);
    startAtOrder(*outcome.song, outcome.order);
    return outcome;
}
