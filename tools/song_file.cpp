#include "tools/song_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/loader.h"
#include "songtext/song_text.h"

bool readSongFile(const std::string& path, std::vector<uint8_t>& bytes) {
    const bool fromStdin = path == "-";
    FILE* file = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    if (!fromStdin) std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "%s: read error: %s\n", path.c_str(), std::strerror(readErrno));
        return false;
    }
    return true;
}

bool readSongStream(const std::string& path, std::vector<uint8_t>& stream, SongNames* names) {
    std::vector<uint8_t> bytes;
    if (!readSongFile(path, bytes)) return false;
    if (isSongStream(bytes.data(), bytes.size())) {
        stream = std::move(bytes);
        return true;
    }
    // Anything else is read as song text; a file with a zero byte is neither.
    if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) {
        std::fprintf(stderr, "%s: not a song: a stream starts with \"SYNP\", and song text holds no zero bytes\n",
                     path.c_str());
        return false;
    }
    TextError error;
    const std::string name = path == "-" ? "(standard input)" : path;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!compileSongText(text, name, stream, error, names)) {
        std::fprintf(stderr, "%s\n", error.describe().c_str());
        return false;
    }
    return true;
}

SongPtr loadSongFile(const std::string& path, SongNames* names) {
    std::vector<uint8_t> bytes;
    if (!readSongStream(path, bytes, names)) return nullptr;
    LoadError error;
    SongPtr song = loadSong(bytes.data(), bytes.size(), error);
    if (!song) {
        std::fprintf(stderr, "%s: section '%s', byte %zu: %s\n", path.c_str(), error.section.c_str(), error.offset,
                     error.message.c_str());
    }
    return song;
}
