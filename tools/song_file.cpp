/*
 * Reads a song from a named file or from standard input ("-") and turns its bytes into a loaded
 * song. readFileBytes collects at most kMaxSongFileBytes. songStreamFromBytes passes a song stream
 * through unchanged and compiles anything else as song text, and songFromBytes loads the resulting
 * stream. loadSongFile and readSongText print their error through printMessage and return failure;
 * the other functions leave the message in `error` for the caller.
 */
#include "tools/song_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "song/loader.h"
#include "tools/messages.h"
#include "tools/platform.h"

namespace {

// Returns `ok` unchanged, so it can wrap a call whose failure message must be printed.
bool printed(bool ok, const std::string& error) {
    if (!ok) printMessage(error);
    return ok;
}

}  // namespace

std::string songFileName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    // A named file must be a regular one: a FIFO or a device would keep the reader waiting
    // (play --watch for good). Standard input may be a pipe.
    const bool fromStdin = path == "-";
    std::string reason;
    // Standard input is used as it is and never closed.
    FILE* file = fromStdin ? stdin : openRegularFile(path, reason);
    if (file == nullptr) {
        error = songFileName(path) + ": " + reason;
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t got;
    bool tooLarge = false;
    // Stops at the first chunk that would pass the limit and keeps nothing of the file. With
    // bytes.size() at kMaxSongFileBytes - 10 and a full chunk of 65536, the file is refused.
    while (!tooLarge && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        tooLarge = bytes.size() + got > kMaxSongFileBytes;
        if (!tooLarge) bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    // errno is taken before fclose, which may change it.
    const int readErrno = errno;
    if (!fromStdin) std::fclose(file);
    if (tooLarge) {
        bytes.clear();
        error = songFileName(path) + ": more than " + std::to_string(kMaxSongFileBytes >> 20) + " MiB: not a song file";
        return false;
    }
    // Reaching the end of the file is not an error; only ferror counts.
    if (failed) error = songFileName(path) + ": read error: " + std::strerror(readErrno);
    return !failed;
}

namespace {

// The one way in for a song text, whichever command reads it.
bool compileTextBytes(const std::vector<uint8_t>& bytes, const std::string& name, std::vector<uint8_t>& stream,
                      std::string& error, SongNames* names, std::vector<TextError>* warnings) {
    // Anything but a stream is read as song text; a file with a zero byte is neither.
    if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) != bytes.end()) {
        error = name + ": not a song: a stream starts with \"SYNP\", and song text holds no zero bytes";
        return false;
    }
    TextError textError;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!compileSongText(text, name, stream, textError, names, warnings)) {
        error = textError.describe();
        return false;
    }
    return true;
}

}  // namespace

// The bytes are taken by value, so a stream is moved into `stream` and never copied.
bool songStreamFromBytes(std::vector<uint8_t> bytes, const std::string& name, std::vector<uint8_t>& stream,
                         std::string& error, SongNames* names) {
    if (isSongStream(bytes.data(), bytes.size())) {
        stream = std::move(bytes);
        return true;
    }
    return compileTextBytes(bytes, name, stream, error, names, nullptr);
}

// For callers that need text: a stream is refused rather than passed through.
bool songStreamFromText(std::vector<uint8_t> bytes, const std::string& name, std::vector<uint8_t>& stream,
                        std::string& error, std::vector<TextError>* warnings) {
    if (isSongStream(bytes.data(), bytes.size())) {
        error = name + " is already a song stream, not a text";
        return false;
    }
    return compileTextBytes(bytes, name, stream, error, nullptr, warnings);
}

SongPtr songFromBytes(std::vector<uint8_t> bytes, const std::string& name, std::string& error, SongNames* names) {
    std::vector<uint8_t> stream;
    if (!songStreamFromBytes(std::move(bytes), name, stream, error, names)) return nullptr;
    LoadError refusal;
    SongPtr song = loadSong(stream.data(), stream.size(), refusal);
    // The loader's refusal names the section and the byte offset within the stream.
    if (!song) {
        error = name + ": section '" + refusal.section + "', byte " + std::to_string(refusal.offset) + ": " +
                refusal.message;
    }
    return song;
}

bool readSongText(const std::string& path, std::vector<uint8_t>& stream, std::vector<TextError>* warnings) {
    std::vector<uint8_t> bytes;
    std::string error;
    const bool ok = readFileBytes(path, bytes, error) &&
                    songStreamFromText(std::move(bytes), songFileName(path), stream, error, warnings);
    return printed(ok, error);
}

SongPtr loadSongFile(const std::string& path, SongNames* names) {
    std::vector<uint8_t> bytes;
    std::string error;
    // A read failure is printed here, and the song is never compiled or loaded.
    if (!printed(readFileBytes(path, bytes, error), error)) return nullptr;
    SongPtr song = songFromBytes(std::move(bytes), songFileName(path), error, names);
    printed(song != nullptr, error);
    return song;
}
