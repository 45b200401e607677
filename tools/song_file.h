// Reading a song stream file for the tools, with the loader's reason on refusal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"
#include "songtext/song_text.h"

// Reads the whole file; on failure prints "PATH: reason" to stderr and returns false.
bool readSongFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads a song file in either form, told apart by content: a stream as it is, a text compiled
// into a stream. On failure prints the reason (a text's error with file:line:column) to stderr
// and returns false.
// `names`, when given, receives the names that a text gives (none for a stream).
bool readSongStream(const std::string& path, std::vector<uint8_t>& stream, SongNames* names = nullptr);

// Reads (either form) and loads; on failure prints the file name with the refusal's section,
// byte offset and message to stderr and returns nullptr. "-" reads standard input.
SongPtr loadSongFile(const std::string& path, SongNames* names = nullptr);
