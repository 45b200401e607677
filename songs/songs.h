// The songs this project writes in code, until they move to the text format.
#pragma once

#include "song/stream_writer.h"

namespace songs {

SongDesc demoSong();   // the song that `player` carries
SongDesc shortSong();  // under three seconds, for end-to-end playback tests
SongDesc tourSong();   // every node type, command and effect, for checks of the engine

// Five channels of plucks, filtered bass, snare, a vibrato lead and slides over `orderCount`
// order entries, for the golden renders and the benchmark. Without `blockwiseEffects` it
// leaves out the effect settings whose output depends on where blocks start.
SongDesc engineSong(int orderCount, bool blockwiseEffects = true);

// engineSong(8) with its five tracks copied `copies` times over the channels (transposed a
// little per copy, at half volume): a dense song for the benchmark.
SongDesc denseSong(int copies);

}  // namespace songs
