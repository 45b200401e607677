// Fuzz target: any bytes as a song stream. The loader refuses them with a reason or builds a
// song that renders a few blocks without touching memory out of range (the build adds
// AddressSanitizer and UndefinedBehaviorSanitizer).
#include <cstdint>
#include <cstdlib>

#include "core/constants.h"
#include "sequencer/block_renderer.h"
#include "song/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadError error;
    SongPtr song = loadSong(data, size, error);
    if (!song) {
        if (error.message.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    // Odd block sizes reach row starts inside blocks; every instrument and effect runs.
    static int16_t pcm[2 * kBlockFrames];
    for (const int32_t frames : {1500, 1, 4097}) renderBlock(*song, pcm, frames);
    return 0;
}
