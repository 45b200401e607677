// The songs this project writes in code, until they move to the text format.
#pragma once

#include "song/stream_writer.h"

namespace songs {

SongDesc demoSong();   // the song that `player` carries
SongDesc shortSong();  // under three seconds, for end-to-end playback tests
SongDesc tourSong();   // every node type, command and effect, for checks of the engine

}  // namespace songs
