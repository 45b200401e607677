// The song record: creation defaults, the tempo formula and what a play-state reset clears.
#include <gtest/gtest.h>

#include "effects/bus.h"
#include "effects/effect_processes.h"
#include "nodes/node.h"
#include "song/song.h"

namespace {

// Checks one corner element of each large array, so a default fill that stopped short of the end
// would fail here.
TEST(SongRecord, FreshSongHasEveryDefault) {
    SongPtr song = createSong();
    EXPECT_EQ(song->bpm, 120);
    EXPECT_EQ(song->speed, 2);
    EXPECT_EQ(song->samplesPerRow, 1837);
    EXPECT_EQ(song->instrumentCount, 0);
    for (const Instrument& instrument : song->instruments) {
        EXPECT_STREQ(instrument.name, "<unused>");
        EXPECT_EQ(instrument.root, nullptr);
        for (Node* terminal : instrument.terminals) {
            ASSERT_NE(terminal, nullptr);
            EXPECT_EQ(terminal->type, NodeType::Terminal);
            EXPECT_EQ(terminal->next, nullptr);
        }
        EXPECT_EQ(instrument.ampEnvelope.state, -1);
        // Both rates are exact binary fractions, 1/512 and 1/4096, so exact float equality is
        // sound here.
        EXPECT_EQ(instrument.ampEnvelope.attackRate, 0.001953125f);
        EXPECT_EQ(instrument.ampEnvelope.releaseRate, 0.000244140625f);
        EXPECT_EQ(instrument.ampEnvelope.sustain, 0.5f);
        EXPECT_EQ(instrument.filterEnvelope.peak, 0.0f);
    }
    // Pattern 63, track 31, row 63 is the last cell of every dimension.
    const PatternCell& cell = song->patterns[63].cells[31][63];
    EXPECT_EQ(cell.note, -1);
    EXPECT_EQ(cell.instrument, 0);
    for (const Channel& channel : song->channels) {
        EXPECT_EQ(channel.volume, 0.0f);
        EXPECT_EQ(channel.pan, 0.5f);
        EXPECT_EQ(channel.sendBus, -1);
        EXPECT_EQ(channel.volumeSlide.state, -1);
        EXPECT_EQ(channel.voices[7].instrument, -1);
    }
    // A fresh song has no effect unit on any bus, not even the master bus.
    for (const auto& bus : song->buses) EXPECT_EQ(bus, nullptr);
}

// The five cases all fit samplesPerRow = 110250 divided by bpm/speed in integer arithmetic. For
// 125/4, the quotient truncates to 31 and gives 3556, where 31.25 would give 3528.
TEST(SongRecord, TempoTruncatesTheInnerQuotientFirst) {
    struct Case {
        int bpm, speed, samplesPerRow;
    };
    const Case cases[] = {{120, 2, 1837}, {120, 4, 3675}, {125, 4, 3556}, {21, 1, 5250}, {637, 1, 173}};
    SongPtr song = createSong();
    for (const Case& c : cases) {
        setTempo(c.bpm, c.speed, *song);
        EXPECT_EQ(song->samplesPerRow, c.samplesPerRow) << c.bpm << "/" << c.speed;
        EXPECT_EQ(song->bpm, c.bpm);
        EXPECT_EQ(song->speed, c.speed);
    }
}

// Fills state that a reset must clear next to state it must keep, then checks each one.
TEST(SongRecord, ResetPlayStateSilencesUnitsButKeepsTheClock) {
    SongPtr song = createSong();
    appendEffectUnit(song->buses[kMasterBus], createEffectUnit(EffectType::Delay));
    appendEffectUnit(song->buses[kMasterBus], createEffectUnit(EffectType::Distortion));
    for (EffectUnit* unit = song->buses[kMasterBus].get(); unit != nullptr; unit = unit->next.get()) {
        // These writes mark the first frame, a frame inside the second region and the last of the
        // 3 * kRegionFrames frames.
        unit->regions[0] = {0.5f, -0.5f};
        unit->regions[kRegionFrames + 7] = {1.0f, 1.0f};
        unit->regions[3 * kRegionFrames - 1] = {0.25f, 0.25f};
        unit->writeIndex = 1234;
    }
    song->position = {3, 17, 99};
    song->instruments[5].slotBusy[2] = 1;
    Voice& voice = song->channels[4].voices[6];
    voice = Voice{1, 3, 40, 5, 777};
    song->channels[4].nextVoice = 6;
    song->channels[4].volume = 0.75f;

    resetPlayState(*song);

    for (EffectUnit* unit = song->buses[kMasterBus].get(); unit != nullptr; unit = unit->next.get()) {
        // Scans every frame, so a clear that covers only part of the regions fails and names the
        // index.
        for (int i = 0; i < 3 * kRegionFrames; ++i) {
            ASSERT_EQ(unit->regions[i].left, 0.0f) << i;
            ASSERT_EQ(unit->regions[i].right, 0.0f) << i;
        }
        EXPECT_EQ(unit->writeIndex, 0);
    }
    // Playback position survives the reset, so a reset can be followed by playing on from the same
    // place.
    EXPECT_EQ(song->position.order, 3);
    EXPECT_EQ(song->position.row, 17);
    EXPECT_EQ(song->position.rowSample, 99);
    EXPECT_EQ(song->instruments[5].slotBusy[2], 0);
    EXPECT_EQ(voice.active, 0);
    EXPECT_EQ(voice.instrument, -1);
    EXPECT_EQ(voice.note, -1);
    EXPECT_EQ(voice.time, 0);
    EXPECT_EQ(voice.slot, 3);  // slot and envelopes are left as they are
    EXPECT_EQ(song->channels[4].nextVoice, 0);
    EXPECT_EQ(song->channels[4].volume, 0.75f);
}

}  // namespace
