/*
 * Checks the tempo fields that a freshly created song starts with.
 */
#include <gtest/gtest.h>

#include "song/song.h"

TEST(SongRecord, FreshSongHasDefaults) {
    SongPtr song = createSong();
    EXPECT_EQ(song->bpm, 120);
    EXPECT_EQ(song->speed, 2);
    EXPECT_EQ(song->samplesPerRow, 1837);
}
