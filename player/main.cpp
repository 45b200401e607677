// The player: plays the song built into it once and exits.
#include <cstddef>
#include <cstdint>

#include "player/run_sequence.h"

// Defined by the source file generated from the embedded song.
extern const uint8_t kEmbeddedSong[];
extern const size_t kEmbeddedSongLength;

int main() { return runPlayer(kEmbeddedSong, kEmbeddedSongLength); }
