// The player: plays the song built into it once and exits.
#include <cstddef>
#include <cstdint>
#include <new>

#include "player/run_sequence.h"
#include "player/song_unpack.h"

// Defined by the source file generated from the embedded song, in its packed form.
extern const uint8_t kEmbeddedSong[];
extern const size_t kEmbeddedSongLength;

int main() {
    const size_t length = packedSongLength(kEmbeddedSong, kEmbeddedSongLength);
    uint8_t* song = new (std::nothrow) uint8_t[length != 0 ? length : 1];
    // A song that cannot be unpacked plays as an empty one: the banner alone.
    const bool unpacked = song != nullptr && unpackSong(kEmbeddedSong, kEmbeddedSongLength, song);
    const int status = runPlayer(unpacked ? song : nullptr, unpacked ? length : 0);
    delete[] song;
    return status;
}
