#include "tools/song_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "song/loader.h"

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

SongPtr loadSongFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readSongFile(path, bytes)) return nullptr;
    LoadError error;
    SongPtr song = loadSong(bytes.data(), bytes.size(), error);
    if (!song) {
        std::fprintf(stderr, "%s: section '%s', byte %zu: %s\n", path.c_str(), error.section.c_str(), error.offset,
                     error.message.c_str());
    }
    return song;
}
