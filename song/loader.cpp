// TODO(loader): read the stream.
#include "song/loader.h"

SongPtr loadSong(const uint8_t* data, size_t length) {
    LoadError error;
    return loadSong(data, length, error);
}

SongPtr loadSong(const uint8_t*, size_t, LoadError& error) {
    error = {"SYNP", 0, "not implemented"};
    return nullptr;
}
