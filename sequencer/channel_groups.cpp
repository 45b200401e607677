/*
 * Joins channels with a union-find over channel indices: each cell that starts a note ties its
 * channel to the first channel found playing the same instrument. The groups are then numbered in
 * channel order.
 */
#include "sequencer/channel_groups.h"

#include <algorithm>
#include <numeric>

namespace {

static_assert(kTrackCount == kChannelCount, "track c of a pattern is played by channel c");

// Path halving: each step points c at its grandparent, which shortens later lookups, and returns
// the root of c's set.
int32_t root(std::array<int32_t, kChannelCount>& parent, int32_t c) {
    while (parent[c] != c) c = parent[c] = parent[parent[c]];
    return c;
}

}  // namespace

ChannelGroups groupChannels(const Song& song) {
    std::array<int32_t, kChannelCount> parent{};
    std::iota(parent.begin(), parent.end(), 0);
    std::array<int32_t, kMaxInstruments> firstPlayer;
    firstPlayer.fill(-1);
    ChannelGroups groups;
    for (const Pattern& pattern : song.patterns) {
        for (int32_t c = 0; c < kChannelCount; ++c) {
            for (const PatternCell& cell : pattern.cells[c]) {
                // The cells that start a note: the only way a channel reaches an instrument.
                if (cell.command != RowCommand::NoteOn || cell.note < 0) continue;
                groups.hasNotes[c] = true;
                // An out-of-range instrument still marks the channel as having notes, but it joins
                // it to no group.
                if (cell.instrument < 0 || cell.instrument >= kMaxInstruments) continue;
                int32_t& first = firstPlayer[cell.instrument];
                if (first < 0) first = c;
                const int32_t a = root(parent, first);
                const int32_t b = root(parent, c);
                // The smaller root wins, so every root is its set's lowest channel. For example,
                // channels 5 and 2 sharing an instrument end with parent[5] = 2.
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::array<int32_t, kChannelCount> number;
    number.fill(-1);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        const int32_t r = root(parent, c);
        // A group's number is given at its root, since roots are lowest channels and c counts
        // upward.
        if (number[r] < 0) number[r] = groups.count++;
        groups.group[c] = number[r];
    }
    return groups;
}
