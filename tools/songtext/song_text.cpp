#include "songtext/song_text.h"

#include <cstring>

std::string TextError::describe() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

bool compileSongText(std::string_view, const std::string& fileName, std::vector<uint8_t>& stream, TextError& error) {
    stream.clear();
    error = {fileName, 1, 1, "the text format is not implemented yet"};
    return false;
}

std::string decompileSong(const Song&) { return "# not implemented yet\n"; }

bool isSongStream(const uint8_t* data, size_t length) { return length >= 4 && std::memcmp(data, "SYNP", 4) == 0; }
