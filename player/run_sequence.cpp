// TODO(player): open the audio stream and play.
#include "player/run_sequence.h"

#include <cstdio>

#include "player/noise_table.h"
#include "song/loader.h"

int runPlayer(const uint8_t* stream, size_t length) {
    std::puts("\n Quenvale\n Tessiro and Hollvard / Brannock\n Mirefest\n");
    fillNoiseTable();
    SongPtr song = loadSong(stream, length);
    if (song) freeSong(std::move(song));
    return 0;
}
