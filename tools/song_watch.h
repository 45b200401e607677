// play --watch: deciding, between blocks, whether the song file was edited and what to play
// next. Kept apart from the audio so that it can be driven with files and explicit times.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "song/song.h"

// What tells an edit apart: the modification time (nanoseconds) and the size.
struct FileState {
    bool exists = false;  // false when the file could not be stat'ed
    int64_t modifiedNanoseconds = 0;
    int64_t size = 0;

    bool operator==(const FileState&) const = default;
};

// The state of the file at `path` now.
FileState fileState(const std::string& path);

// Reads a whole file into `bytes`; on failure returns false with "path: reason" in `error`.
using SongFileReader = std::function<bool(std::vector<uint8_t>& bytes, std::string& error)>;

// The reader of the file at `path`.
SongFileReader wholeFileReader(const std::string& path);

// The order entry a replacement song continues at: the one `playing` is at, clamped to the
// last entry of `next`.
int continuingOrderEntry(const Song& playing, const Song& next);

class SongWatch {
public:
    enum class Change {
        None,      // the file is as last seen (or cannot be stat'ed), or its error was already given
        Reloaded,  // `song` holds the edited song, positioned at `order`
        Failed,    // `error` says why the edited file cannot be played; the old song goes on
        Removed,   // the file has been gone at two checks in a row; the old song goes on
    };
    struct Outcome {
        Change change = Change::None;
        SongPtr song;
        int order = 0;
        std::string error;  // "file:line:column: message" for a text
    };

    // `name` names the file in errors; `loaded` is the file's state when the playing song was
    // read from it.
    SongWatch(std::string name, FileState loaded, SongFileReader read);

    // Called between blocks with the file's state now and the song being played. A file that
    // cannot be stat'ed is treated as unchanged, as editors that save by renaming briefly
    // remove it; gone at a second check in a row too, it is reported once as Removed.
    Outcome check(const FileState& now, const Song& playing);

private:
    std::string name_;
    FileState seen_;
    SongFileReader read_;
    int missingChecks_ = 0;  // checks in a row that found no file
};
