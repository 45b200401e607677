// The packed form in which a player carries its song: the stream's length, then LZ77
// sequences, so that the embedded song takes a quarter of its bytes.
//
//   packed   := length (uint32, little-endian) sequence*
//   sequence := token extra(literals) literal-bytes [offset extra(match)]
//   token    := literal count in bits 4..7, match length - 4 in bits 0..3
//   extra(n) := when the token's field is 15, bytes added to it up to one that is not 255
//   offset   := how far back the match starts (uint16, little-endian, 1 or more)
// The last sequence has no match: the packed bytes end after its literals.
#pragma once

#include <cstddef>
#include <cstdint>

// The length of the stream that `packed` holds; 0 when there are not even its four bytes.
size_t packedSongLength(const uint8_t* packed, size_t packedBytes);

// Unpacks the stream into `out`, which has room for packedSongLength bytes. False when the
// packed bytes are damaged: a sequence that would read or write past either end, a match that
// reaches before the start, or a stream that ends short of its length.
bool unpackSong(const uint8_t* packed, size_t packedBytes, uint8_t* out);
