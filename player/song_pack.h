// Packs a song stream into the form the player carries (see player/song_unpack.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The packed form of `length` bytes (at most 4 GiB - 1): greedy LZ77 over a 64 KiB window.
std::vector<uint8_t> packSong(const uint8_t* data, size_t length);
