// Fuzz target: any bytes as song text. The compiler reports an error with a place in the text,
// or writes a stream that the loader accepts: a text that compiles always loads.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "song/loader.h"
#include "songtext/song_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> stream;
    TextError error;
    if (!compileSongText(text, "fuzz.txt", stream, error)) {
        if (!stream.empty() || error.message.empty() || error.line < 1 || error.column < 1) std::abort();
        return 0;
    }
    if (!loadSong(stream.data(), stream.size())) std::abort();
    return 0;
}
