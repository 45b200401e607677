// The song clock: how a play position moves through rows, patterns and the order list. Both
// the channels' own walks through a block and the renderer's move of the song's position use
// it, so the order wrap and the row advance are stated here once.
#pragma once

#include <cstdint>

#include "song/song.h"

struct SongClock {
    int32_t samplesPerRow;
    int32_t orderCount;

    explicit SongClock(const Song& song) : samplesPerRow(song.samplesPerRow), orderCount(song.orderCount) {}
    SongClock(int32_t rowLength, int32_t orders) : samplesPerRow(rowLength), orderCount(orders) {}

    // The entry after `order`; after the last one the order list starts again at entry 0.
    int32_t nextOrder(int32_t order) const { return order + 1 < orderCount ? order + 1 : 0; }

    // One sample on, as a channel walks: a pattern end moves to the next order entry. Returns
    // true when a new pattern begins there.
    bool step(PlayPosition& position) const {
        if (++position.rowSample < samplesPerRow) return false;
        position.rowSample = 0;
        if (!nextRow(position)) return false;
        position.order = nextOrder(position.order);
        return true;
    }

    // `frameCount` samples on, as the renderer moves the song's position after a block: whole
    // rows first, then the rest. Every pattern end within the block takes the entry after
    // `blockStart`'s, not after the one reached so far, so a block holding two pattern ends
    // lands one entry on, not two (pinned by SongClock.AdvanceTable, "two pattern ends in one
    // block").
    void advance(PlayPosition& position, int32_t frameCount, const PlayPosition& blockStart) const {
        int32_t remaining = frameCount;
        while (remaining >= samplesPerRow) {
            if (nextRow(position)) position.order = nextOrder(blockStart.order);
            remaining -= samplesPerRow;
        }
        if (remaining <= 0) return;
        position.rowSample += remaining;
        if (position.rowSample < samplesPerRow) return;
        position.rowSample -= samplesPerRow;
        if (nextRow(position)) position.order = nextOrder(blockStart.order);
    }

private:
    // Row on; at the end of the pattern back to row 0 and true (the caller picks the entry).
    static bool nextRow(PlayPosition& position) {
        if (++position.row < kRowsPerPattern) return false;
        position.row = 0;
        return true;
    }
};
