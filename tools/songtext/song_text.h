// The text form of a song: a compiler to the stream the player carries and a decompiler from a
// loaded song. The format is described in docs/song-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "song/song.h"

// Where a text went wrong: file:line:column (both from 1) and what was wrong and expected.
struct TextError {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;

    std::string describe() const;  // "file:line:column: message"
};

// Names for a song's instruments and patterns, by index; the text uses "inst3" and "pat2" for
// those without one.
struct SongNames {
    std::vector<std::string> instruments;
    std::vector<std::string> patterns;
};

// A song text may hold at most this much; a larger one is refused before it is read. What
// compiling takes beside the text is bounded by it: the format's counts are refused at the first
// statement past them, and a line holds at most 65,536 words.
constexpr size_t kMaxSongTextBytes = 16u << 20;

// Compiles `text` (named `fileName` in errors) into a song stream in canonical form. Every
// limit is checked by the loader itself, so a text that compiles always loads. On failure
// returns false, leaves `stream` empty and describes the first error. `names`, when given,
// receives the names the text gives its instruments and patterns; `warnings`, when given, the
// values of a song that compiles that lie outside their musical range (song/value_ranges.h),
// each at its place in the text. Running out of memory is an error like any other ("out of
// memory while building the song").
bool compileSongText(std::string_view text, const std::string& fileName, std::vector<uint8_t>& stream,
                     TextError& error, SongNames* names = nullptr, std::vector<TextError>* warnings = nullptr);

// The text of a loaded song. Compiling it gives a stream that loads to the same song; for a
// stream in canonical form, the same bytes.
std::string decompileSong(const Song& song, const SongNames& names = {});

// True when the bytes start with the stream's first tag ("SYNP"): a stream, not a text.
bool isSongStream(const uint8_t* data, size_t length);
