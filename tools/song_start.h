// Starting a loaded song at an order entry instead of its beginning, for play and render.
#pragma once

#include <cstdint>

#include "song/song.h"

// True when `order` is an entry of the song's order list (0..orderCount-1).
bool isOrderEntry(const Song& song, int order);

// Moves the song's position to row 0 of order entry `order` (checked with isOrderEntry), so
// that the next block renders from there. The play state (voices, buses) is left as it is.
void startAtOrder(Song& song, int order);

// Frames from the start of order entry `order` to the end of the song.
uint32_t framesFromOrder(const Song& song, int order);
