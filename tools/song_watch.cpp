#include "tools/song_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "song/loader.h"
#include "songtext/song_text.h"
#include "tools/song_start.h"

namespace {

// The bytes of a song file in either form as a loaded song, or nullptr with the reason in
// `error`; the same rules as readSongStream and loadSongFile, which print instead.
SongPtr songFromBytes(std::vector<uint8_t> bytes, const std::string& name, std::string& error) {
    std::vector<uint8_t> stream;
    if (isSongStream(bytes.data(), bytes.size())) {
        stream = std::move(bytes);
    } else if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) {
        error = name + ": not a song: a stream starts with \"SYNP\", and song text holds no zero bytes";
        return nullptr;
    } else {
        TextError textError;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!compileSongText(text, name, stream, textError)) {
            error = textError.describe();
            return nullptr;
        }
    }
    LoadError loadError;
    SongPtr song = loadSong(stream.data(), stream.size(), loadError);
    if (!song) {
        error = name + ": section '" + loadError.section + "', byte " + std::to_string(loadError.offset) + ": " +
                loadError.message;
    }
    return song;
}

}  // namespace

FileState fileState(const std::string& path) {
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {true, static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            static_cast<int64_t>(status.st_size)};
}

SongFileReader wholeFileReader(const std::string& path) {
    return [path](std::vector<uint8_t>& bytes, std::string& error) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        bytes.clear();
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        const bool failed = std::ferror(file) != 0;
        const int readErrno = errno;
        std::fclose(file);
        if (failed) error = path + ": read error: " + std::strerror(readErrno);
        return !failed;
    };
}

int continuingOrderEntry(const Song& playing, const Song& next) {
    return std::max(0, std::min(playing.position.order, next.orderCount - 1));
}

SongWatch::SongWatch(std::string name, FileState loaded, SongFileReader read)
    : name_(std::move(name)), seen_(loaded), read_(std::move(read)) {}

SongWatch::Outcome SongWatch::check(const FileState& now, const Song& playing) {
    Outcome outcome;
    if (!now.exists || now == seen_) return outcome;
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
    outcome.order = continuingOrderEntry(playing, *outcome.song);
    startAtOrder(*outcome.song, outcome.order);
    return outcome;
}
