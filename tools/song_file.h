// Reading song files for the tools: either form, told apart by content (a stream starts with
// its first tag, anything else is song text and is compiled), with the reason on failure.
// "-" reads standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"
#include "songtext/song_text.h"

// How a song file is named in messages: its path, and "standard input" for "-".
std::string songFileName(const std::string& path);

// A song file may hold at most this much, stream or text: far above any real song (a stream of
// every capacity filled is about 1 MiB), so that a huge file is refused instead of read whole.
constexpr size_t kMaxSongFileBytes = kMaxSongTextBytes;

// Reads the whole file, at most kMaxSongFileBytes; on failure returns false with
// "PATH: reason" in `error`. A named file must be a regular file (a FIFO or device is refused
// at once, never waited on); standard input ("-") may be anything.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// The stream of a song file's bytes: a stream as it is, a text compiled. `name` names the file
// in errors. On failure returns false with the reason (a text's error as file:line:column) in
// `error`. `names`, when given, receives the names that a text gives (none for a stream).
bool songStreamFromBytes(std::vector<uint8_t> bytes, const std::string& name, std::vector<uint8_t>& stream,
                         std::string& error, SongNames* names = nullptr);

// The stream of a song text's bytes, with the same checks: a stream is refused ("NAME is
// already a song stream, not a text"), and so is what is neither. `warnings`, when given,
// receives the compiler's warnings (values outside their musical range).
bool songStreamFromText(std::vector<uint8_t> bytes, const std::string& name, std::vector<uint8_t>& stream,
                        std::string& error, std::vector<TextError>* warnings = nullptr);

// The loaded song of a song file's bytes, or nullptr with the reason in `error` (a stream's
// refusal with its section and byte offset).
SongPtr songFromBytes(std::vector<uint8_t> bytes, const std::string& name, std::string& error,
                      SongNames* names = nullptr);

// The same for a file, printing the reason (printMessage) on failure.
bool readSongText(const std::string& path, std::vector<uint8_t>& stream, std::vector<TextError>* warnings = nullptr);
SongPtr loadSongFile(const std::string& path, SongNames* names = nullptr);
