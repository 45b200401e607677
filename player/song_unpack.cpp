/*
 * Reverses packSong: it reads the little-endian length, then copies literals and back-references
 * into `out`. Every count is checked against both the input left and the output left, so damaged
 * bytes give false instead of an overrun.
 */
#include "player/song_unpack.h"

namespace {

constexpr size_t kLengthBytes = 4;
constexpr size_t kMinMatch = 4;

// A token field and, when it is 15, the bytes that extend it; false past the end.
bool readCount(const uint8_t*& p, const uint8_t* end, size_t field, size_t& count) {
    count = field;
    if (field != 15) return true;
    // A field of 15 followed by the extra bytes 255 and 3 gives 15 + 255 + 3 = 273; each 255 means
    // another byte follows.
    for (;;) {
        if (p == end) return false;
        const uint8_t more = *p++;
        count += more;
        if (more != 255) return true;
    }
}

}  // namespace

size_t packedSongLength(const uint8_t* packed, size_t packedBytes) {
    if (packedBytes < kLengthBytes) return 0;
    return static_cast<size_t>(packed[0]) | static_cast<size_t>(packed[1]) << 8 |
           static_cast<size_t>(packed[2]) << 16 | static_cast<size_t>(packed[3]) << 24;
}

bool unpackSong(const uint8_t* packed, size_t packedBytes, uint8_t* out) {
    if (packedBytes < kLengthBytes) return false;
    const size_t length = packedSongLength(packed, packedBytes);
    const uint8_t* p = packed + kLengthBytes;
    const uint8_t* const end = packed + packedBytes;
    size_t written = 0;
    while (p != end) {
        const uint8_t token = *p++;
        size_t literals = 0;
        if (!readCount(p, end, token >> 4, literals)) return false;
        // Checked before copying, so that neither the packed bytes nor `out` is read or written
        // past its end.
        if (literals > static_cast<size_t>(end - p) || literals > length - written) return false;
        for (size_t i = 0; i < literals; ++i) out[written++] = *p++;
        if (p == end) break;  // the last sequence

        if (end - p < 2) return false;
        const size_t offset = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8;
        p += 2;
        size_t match = 0;
        if (!readCount(p, end, token & 15, match)) return false;
        // A stored field of 0 means a 4-byte match, since packSong writes no shorter match.
        match += kMinMatch;
        // Offset 0 would read the byte not yet written, and an offset beyond `written` would read
        // before `out`.
        if (offset == 0 || offset > written || match > length - written) return false;
        // Byte by byte: a match may overlap the bytes it writes.
        for (size_t i = 0; i < match; ++i, ++written) out[written] = out[written - offset];
    }
    return written == length;
}
