// Reading a song stream file for the tools, with the loader's reason on refusal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"

// Reads the whole file; on failure prints "PATH: reason" to stderr and returns false.
bool readSongFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads and loads; on failure prints the file name with the refusal's section, byte offset and
// message to stderr and returns nullptr. "-" reads standard input.
SongPtr loadSongFile(const std::string& path);
