// Fuzz target: a stream that the loader accepts comes back through text as the same song: its
// text compiles, loads, decompiles to the same text and renders the same PCM.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/constants.h"
#include "sequencer/block_renderer.h"
#include "song/loader.h"
#include "songtext/song_text.h"

namespace {

void renderStart(Song& song, int16_t* pcm) {
    renderBlock(song, pcm, 1500);
    renderBlock(song, pcm + 2 * 1500, 2000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SongPtr song = loadSong(data, size);
    if (!song) return 0;
    const std::string text = decompileSong(*song);
    std::vector<uint8_t> stream;
    TextError error;
    if (!compileSongText(text, "fuzz.txt", stream, error)) std::abort();
    SongPtr again = loadSong(stream.data(), stream.size());
    if (!again || decompileSong(*again) != text) std::abort();
    static int16_t want[2 * 3500];
    static int16_t got[2 * 3500];
    renderStart(*song, want);
    renderStart(*again, got);
    if (std::memcmp(want, got, sizeof want) != 0) std::abort();
    return 0;
}
