// Which channels can render apart: channels that can play a common instrument share its slots
// and node state, so they belong to one group and render in order on one thread; channels of
// different groups touch nothing in common but the bus inputs.
#pragma once

#include <array>
#include <cstdint>

#include "song/song.h"

struct ChannelGroups {
    int32_t count = 0;
    // group[c]: the group of channel c; groups are numbered by their lowest channel.
    std::array<int32_t, kChannelCount> group{};
    // hasNotes[c]: some pattern starts a note in track c. Only a note makes a voice, so a channel
    // without one never adds anything to the buses, and its place in the mix does not matter.
    std::array<bool, kChannelCount> hasNotes{};
};

// Groups by the instruments that the note cells of every pattern name for each channel (every
// pattern and track, whether or not the order list reaches it).
ChannelGroups groupChannels(const Song& song);
