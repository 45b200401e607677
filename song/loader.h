// Builds a Song from a song stream, refusing any stream it cannot play safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "song/song.h"
#include "song/stream_reader.h"

// The most memory one song may take (songMemoryBytes): far above what a musical song needs (a
// few dozen nodes and a handful of effect units, each unit about 4 MiB), so that a short stream
// cannot make the loader take gigabytes. A stream over it is refused with the figure.
constexpr size_t kSongMemoryBudget = size_t{256} << 20;

// The song, or nullptr when the stream is refused.
SongPtr loadSong(const uint8_t* data, size_t length);

// A terse build (TRELLIS_TERSE, the player's) keeps no reasons: it has only the call above.
#ifndef TRELLIS_TERSE
// Why a stream was refused: the section it was in, the byte offset of the offending field,
// one line of text, and the field's place in the song.
struct LoadError {
    std::string section;
    size_t offset = 0;
    std::string message;
    LoadPlace place;
};

// As loadSong, and on refusal fills `error`.
SongPtr loadSong(const uint8_t* data, size_t length, LoadError& error);
#endif
