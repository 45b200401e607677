/*
 * Moves a loaded song to an order entry and counts the frames left from there, taking each
 * remaining entry as one full pattern of rows.
 */
#include "tools/song_start.h"

bool isOrderEntry(const Song& song, int order) { return order >= 0 && order < song.orderCount; }

void startAtOrder(Song& song, int order) {
    song.position = PlayPosition{order, 0, 0};
    song.blockStart = song.position;
}

uint32_t framesFromOrder(const Song& song, int order) {
    return static_cast<uint32_t>(song.orderCount - order) * kRowsPerPattern * static_cast<uint32_t>(song.samplesPerRow);
}
