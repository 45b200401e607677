/*
 * Formats a text error as one line and spots a stream by its first four bytes.
 */
#include "songtext/song_text.h"

#include <cstring>

std::string TextError::describe() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

bool isSongStream(const uint8_t* data, size_t length) { return length >= 4 && std::memcmp(data, "SYNP", 4) == 0; }
