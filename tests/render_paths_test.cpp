// The engine's faster render paths give the bits of the plain one: voices run a chunk at a time
// (and fall back to sample by sample where voices share state), and channels render on two
// threads with their mix replayed in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/shortcuts.h"
#include "sequencer/block_loop.h"
#include "sequencer/block_renderer.h"
#include "sequencer/channel_groups.h"
#include "sequencer/note_replay.h"
#include "sequencer/parallel_channels.h"
#include "song/eval_order.h"
#include "song/loader.h"
#include "songtext/song_text.h"
#include "tests/sequencer_fixtures.h"
#include "tests/support/song_files.h"

namespace {

// Rows of 735 samples, so chunks end at rows as well as every 256 samples. Channel 1 holds a
// note of the pad in slot 0 from the first block on; channel 0 then plays the pad on every row,
// and its slow release keeps every voice sounding: its eighth note gets slot 0 too (all are
// busy), and its ninth takes over the voice of slot 1 and also gets slot 0, so that two voices
// of the channel share it. Channel 2 plays a second instrument with slides and a retrigger,
// channel 3 a third alone.
constexpr const char* kCrowdedSong = R"(
bpm 150
speed 1
sendBuses 1

instrument pad
  amp attack 100 decay 500 release 20000 peak 1 sustain 0.7 level 0
  filter attack 300 decay 900 release 4000 peak 0.4 sustain 0.1
  Lowpass cutoff 0.2 resonance 0.4 inputGain 1 mix 0.8
    Add
      A Noise octave 3 amplitude 0.3 phase 0.75
      B Saw octave 5 semitone 7 fine 77 amplitude 0.4

instrument lead
  amp attack 50 decay 300 release 700 peak 1 sustain 0.5 level 0
  Filter31 cutoff 0.3 resonance 0.5
    LfoSine amplitude 0.5 rate 3
    Adsr attack 20 decay 800 release 300 peak 1 sustain 0.3
      SampleHold level 1 period 7
        Square octave 5 semitone 7 fine 77 amplitude 0.3

instrument string
  amp attack 1 decay 0 release 2000 peak 1 sustain 1 level 0
  Pluck share 0.1
    Sine octave 5 semitone 7 fine 77 amplitude 0.2

instrument tom
  amp attack 1 decay 0 release 400 peak 1 sustain 1 level 0
  Adsr attack 5 decay 300 release 50 peak 1 sustain 0
    Additive octave 4 semitone 7 fine 77 amplitude 0.8

channel 0 volume 0.4 pan 0.3 send 0.2 bus 0
channel 1 volume 0.3 pan 0.7
channel 2 volume 0.5 pan 0.5 send 0.4 bus 0
channel 3 volume 0.5 pan 0.2
channel 4 volume 0.4 pan 0.6 send 0.3 bus 0

bus 0
  Delay gain 0.6 length 3000 tap1Position 1 tap1Weight 0.7 feedback 0.3 smoothing 1

bus master
  Compressor level 0.9 attack 0.5 release 0.5

pattern crowd tracks 5
  00 | .       | E-6 pad | C-5 lead       | A-4 string | A-5 tom
  01 | .       | .       | pitchUp 7/3    | .
  03 | .       | .       | volDown 6/5    | C-5 string
  04 | .       | .       | retrig         | .
  05 | .       | .       | pan 3/2        | .
  06 | .       | .       | off            | off
  07 | .       | .       | D-5 lead       | .
  08 | .       | .       | pitchDown 12/9 | E-5 string
  10 | .       | .       | vol 15/1       | .
  12 | .       | .       | .              | .          | E-5 tom
  13 | .       | .       | .              | .          | pitchUp 7/3
  16 | C-5 pad | .       | .              | .
  17 | D-5 pad | .       | .              | .
  18 | E-5 pad | .       | .              | .
  19 | F-5 pad | .       | .              | .
  20 | G-5 pad | .       | .              | .          | retrig
  21 | A-5 pad | .       | .              | .
  22 | B-5 pad | .       | .              | .
  23 | C-6 pad | .       | .              | .
  24 | D-6 pad | .       | .              | .
  25 | E-6 pad | .       | .              | .
  26 | F-6 pad | G-6 pad | .              | .
  30 | G-6 pad | off     | .              | .          | off
  40 | off     | .       | off            | .

order crowd*2
)";

SongPtr loadText(const std::string& text) {
    std::vector<uint8_t> stream;
    TextError error;
    EXPECT_TRUE(compileSongText(text, "crowded.txt", stream, error)) << error.describe();
    return loadSong(stream.data(), stream.size());
}

// Renders with or without the shortcuts and on one or two threads.
std::vector<int16_t> render(const SongPtr& song, int64_t frames, bool shortcuts, bool twoThreads,
                            const std::vector<int32_t>& blockSizes) {
    const ScopedEngineShortcuts scoped(shortcuts);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    ParallelChannels parallel(*song);
    int64_t done = 0;
    for (size_t next = 0; done < frames; ++next) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSizes[next % blockSizes.size()], frames - done));
        if (twoThreads) {
            renderBlock(*song, pcm.data() + done * 2, n, parallel);
        } else {
            renderBlock(*song, pcm.data() + done * 2, n);
        }
        done += n;
    }
    return pcm;
}

// Whether two active voices of one channel share an instrument's slot.
bool slotShared(const Song& song, int channel) {
    const Channel& c = song.channels[channel];
    for (int i = 0; i < kVoicesPerChannel; ++i) {
        for (int j = i + 1; j < kVoicesPerChannel; ++j) {
            const Voice& a = c.voices[i];
            const Voice& b = c.voices[j];
            if (a.active == 1 && b.active == 1 && a.instrument == b.instrument && a.slot == b.slot) return true;
        }
    }
    return false;
}

TEST(RenderPaths, CrowdedChannelsGiveThePlainBitsOnEveryPath) {
    const int64_t frames = 2LL * 64 * 735;
    const std::vector<int32_t> blocks = {kBlockFrames, 1, 300, 4097, 5};
    // Block sizes change the output (the compressor starts again with each block): each path is
    // compared with the plain one in the same blocks.
    const std::vector<int16_t> plain = render(loadText(kCrowdedSong), frames, false, false, blocks);
    EXPECT_TRUE(render(loadText(kCrowdedSong), frames, true, false, blocks) == plain) << "chunks";
    EXPECT_TRUE(render(loadText(kCrowdedSong), frames, true, true, blocks) == plain) << "chunks on two threads";
    EXPECT_TRUE(render(loadText(kCrowdedSong), frames, false, true, blocks) == plain) << "plain on two threads";

    // The song does reach the case where voices must run sample by sample, and the tom's voices
    // hand on their tone's inputs while its Adsr is shut.
    SongPtr song = loadText(kCrowdedSong);
    EXPECT_NE(song->instruments[3].gatedTone, nullptr);
    ASSERT_EQ(song->samplesPerRow, 735);
    render(song, 26 * 735, true, false, {735});
    EXPECT_TRUE(slotShared(*song, 0));
    EXPECT_TRUE(song->instruments[0].runsInChunks);
}

// Notes that repeat, for the recordings (song/note_recordings.h). The thump's restart shows in
// none of its terminal values, only as an event; its notes are cut at different times. The
// reed's notes repeat with other lengths, restarts and slides, and channel 2's plays a note
// that channel 1 holds too. In pattern two, channel 2's reed takes the slot that channel 1's
// ended voice had, and channel 1's next note (a block later) releases that slot, and so the
// voice of channel 2 that holds it now. The wash rings on with a long release on channels 3 and 4, so that
// its voices run out of slots: new ones share slot 0 with voices that read a recording, and
// two voices of channel 4 share it, so that they go sample by sample.
constexpr const char* kRepeatingSong = R"(
bpm 150
speed 1

instrument thump
  amp attack 1 decay 0 release 300 peak 1 sustain 1 level 0
  HighShelf cutoff 0.3 resonance 0.7 shelfGain 1.5
    Adsr attack 1 decay 600 release 100 peak 1 sustain 0.2
      Sine octave 4 semitone 7 fine 77 amplitude 0.8

instrument reed
  amp attack 50 decay 300 release 900 peak 1 sustain 0.6 level 0
  filter attack 200 decay 700 release 600 peak 0.4 sustain 0.1
  Lowpass cutoff 0.2 resonance 0.4 inputGain 1 mix 0.9
    Adsr attack 10 decay 400 release 300 peak 1 sustain 0.5
      Add
        A Noise octave 3 amplitude 0.2
        B Filter31 cutoff 0.3 resonance 0.5
          A Saw octave 5 semitone 7 fine 77 amplitude 0.4
          B LfoSine amplitude 0.5 rate 3

instrument wash
  amp attack 30 decay 200 release 30000 peak 1 sustain 0.5 level 0
  filter attack 100 decay 900 release 3000 peak 0.3 sustain 0.2
  Bandpass cutoff 0.25 resonance 0.3 inputGain 1 mix 1
    Triangle octave 4 semitone 7 fine 77 amplitude 0.5

channel 0 volume 0.5 pan 0.4
channel 1 volume 0.4 pan 0.6
channel 2 volume 0.4 pan 0.5
channel 3 volume 0.2 pan 0.3
channel 4 volume 0.2 pan 0.7

bus master
  Compressor level 0.9 attack 0.5 release 0.5

pattern one tracks 5
  00 | D-5 thump | C-5 reed   | .          | C-5 wash | E-5 wash
  02 | off       | .          | .          | D-5 wash | F-5 wash
  03 | .         | off        | .          | .        | .
  04 | D-5 thump | C-5 reed   | C-5 reed   | E-5 wash | G-5 wash
  05 | .         | .          | .          | F-5 wash | A-5 wash
  07 | off       | off        | .          | .        | .
  08 | D-5 thump | C-5 reed   | .          | G-5 wash | B-5 wash
  09 | .         | retrig     | .          | .        | C-6 wash
  10 | .         | .          | off        | A-5 wash | D-6 wash
  11 | .         | off        | .          | .        | E-6 wash
  12 | D-5 thump | C-5 reed   | .          | .        | F-6 wash
  13 | .         | pitchUp 2/1 | .         | .        | G-6 wash
  14 | off       | .          | .          | .        | .
  16 | .         | off        | .          | .        | .

pattern two tracks 5
  00 | D-5 thump | C-5 reed   | .
  01 | retrig    | .          | .
  02 | off       | .          | .
  03 | .         | retrig     | .
  04 | D-5 thump | .          | .
  05 | .         | off        | .
  06 | D-5 thump | .          | .
  08 | D-5 thump | .          | .
  16 | .         | C-5 reed   | .
  17 | .         | off        | .
  20 | .         | .          | C-5 reed
  32 | .         | C-5 reed   | .
  40 | .         | off        | off

order one two one two one
)";

// Counts the voices of a song that read a recording back.
int readingVoices(const Song& song) {
    int count = 0;
    for (const Channel& channel : song.channels) {
        for (const Voice& voice : channel.voices) count += voice.replay == Replay::Reading ? 1 : 0;
    }
    return count;
}

TEST(RenderPaths, NotesReadBackFromRecordingsGiveThePlainBits) {
    const int64_t frames = 5LL * 64 * 735;
    for (const std::vector<int32_t>& blocks : std::vector<std::vector<int32_t>>{{kBlockFrames}, {700, 1, 2999, 64}}) {
        SCOPED_TRACE(blocks.size());
        const std::vector<int16_t> plain = render(loadText(kRepeatingSong), frames, false, false, blocks);
        EXPECT_TRUE(render(loadText(kRepeatingSong), frames, true, false, blocks) == plain) << "one thread";
        EXPECT_TRUE(render(loadText(kRepeatingSong), frames, true, true, blocks) == plain) << "two threads";
    }

    // Every instrument takes recordings, and the song reaches the cases it was written for.
    SongPtr song = loadText(kRepeatingSong);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(song->instruments[i].recordings) << i;
    int mostReading = 0;
    bool shared = false;
    for (int64_t done = 0; done < frames; done += 735) {
        render(song, 735, true, false, {735});
        mostReading = std::max(mostReading, readingVoices(*song));
        shared = shared || slotShared(*song, 4);
    }
    EXPECT_GE(mostReading, 3);
    EXPECT_TRUE(shared);
}

// A pattern changed after loading can play an instrument from a channel whose voices the
// recordings do not watch: from then on no voice takes a recording up, and the bits stay.
TEST(RenderPaths, AnInstrumentPlayedFromAnUnplannedChannelStopsReplaying) {
    const int64_t frames = 3LL * 64 * 735;
    std::vector<int16_t> pcm[2];
    for (const bool shortcuts : {false, true}) {
        SongPtr song = loadText(kRepeatingSong);
        song->channels[5].volume = 0.3f;
        // The reed's C-5 from channel 5 too, every third row: the notes of the recordings.
        for (int row = 0; row < 64; row += 3) fixtures::setCell(*song, 0, 5, row, RowCommand::NoteOn, 3, 1);
        pcm[shortcuts] = render(song, frames, shortcuts, false, {kBlockFrames});
        EXPECT_TRUE(song->instruments[1].recordings->unplanned);
        EXPECT_FALSE(song->instruments[2].recordings->unplanned);
    }
    EXPECT_TRUE(pcm[0] == pcm[1]);
}

// Recordings are of the parameters they were made with: after a change, the same song played
// again reads none of them back.
TEST(RenderPaths, RecordingsAreNotReadAcrossAParameterChange) {
    std::vector<int16_t> pcm[2];
    for (const bool shortcuts : {false, true}) {
        SongPtr song = loadText(kRepeatingSong);
        std::vector<int16_t> first = render(song, 64 * 735, shortcuts, false, {kBlockFrames});
        song->instruments[1].root->params[1] = 0.6f;  // the reed's lowpass resonance
        resetPlayState(*song);
        song->position = PlayPosition{};
        pcm[shortcuts] = render(song, 64 * 735, shortcuts, false, {kBlockFrames});
        pcm[shortcuts].insert(pcm[shortcuts].end(), first.begin(), first.end());
    }
    EXPECT_TRUE(pcm[0] == pcm[1]);
}

// Instruments whose slot state outlives a note take no recordings: what they play depends on
// more than the note.
TEST(RenderPaths, NotesOfStateThatOutlivesThemAreNotRecorded) {
    SongPtr song = loadText(kCrowdedSong);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(song->instruments[i].recordings) << i;  // pink noise, sample-and-hold, string, gated tone
}

TEST(RenderPaths, TwoThreadsGiveOneThreadsBitsOnTheProjectSongs) {
    const std::pair<const char*, int64_t> songs[] = {
        {"short", -1}, {"tour", -1}, {"engine", -1}, {"dense", 6 * kBlockFrames}, {"quenvale", 24LL * kSampleRate}};
    for (const auto& [name, limit] : songs) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = song_files::songStream(name);
        SongPtr one = loadSong(stream.data(), stream.size());
        SongPtr two = loadSong(stream.data(), stream.size());
        ASSERT_TRUE(one && two);
        const int64_t frames = limit > 0 ? limit : static_cast<int64_t>(songFrameCount(*one));
        EXPECT_TRUE(render(one, frames, true, false, {kBlockFrames}) == render(two, frames, true, true, {kBlockFrames}));
    }
}

TEST(RenderPaths, ChannelsThatShareAnInstrumentShareAGroup) {
    SongPtr song = fixtures::emptySong();
    // 0 and 2 play instrument 1; 2 and 5 play 3: 0, 2 and 5 are one group. 1 plays 4 alone; a
    // release or a slide names no instrument.
    fixtures::setCell(*song, 0, 0, 0, RowCommand::NoteOn, 3, 1, 0);
    fixtures::setCell(*song, 1, 2, 9, RowCommand::NoteOn, 5, 1, 0);
    fixtures::setCell(*song, 1, 2, 10, RowCommand::NoteOn, 5, 3, 0);
    fixtures::setCell(*song, 2, 5, 0, RowCommand::NoteOn, 5, 3, 0);
    fixtures::setCell(*song, 0, 1, 0, RowCommand::NoteOn, 5, 4, 0);
    fixtures::setCell(*song, 0, 7, 0, RowCommand::Release, -1, 4, 0);
    const ChannelGroups groups = groupChannels(*song);
    EXPECT_EQ(groups.group[2], groups.group[0]);
    EXPECT_EQ(groups.group[5], groups.group[0]);
    EXPECT_NE(groups.group[1], groups.group[0]);
    EXPECT_NE(groups.group[7], groups.group[1]);
    EXPECT_EQ(groups.count, kChannelCount - 2);
}

// Chunks are for trees whose nodes read only values of the same sample and of the voice's own
// slot; any other tree runs sample by sample.
TEST(RenderPaths, OnlyTreesOfTheVoicesOwnSampleAndSlotRunInChunks) {
    struct Case {
        const char* name;
        void (*wire)(Instrument&, Node* a, Node* b, Node* sum);
        bool chunks;
    };
    const Case cases[] = {
        {"both inputs from the note phase", [](Instrument&, Node*, Node*, Node*) {}, true},
        {"slot from the filter envelope terminal",
         [](Instrument& i, Node* a, Node*, Node*) { a->inputA = i.terminals[2]; }, false},
        {"slot from the unused terminal", [](Instrument& i, Node* a, Node*, Node*) { a->inputA = i.terminals[3]; },
         false},
        {"inputB read from a node evaluated later",
         [](Instrument&, Node* a, Node*, Node* sum) { a->inputB = sum; }, false},
        {"inputB from the voice time", [](Instrument& i, Node* a, Node*, Node*) { a->inputB = i.terminals[1]; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongPtr song = createSong();
        Instrument& instrument = song->instruments[0];
        Node* a = createNode(NodeType::Sine);
        Node* b = createNode(NodeType::Saw);
        Node* sum = createNode(NodeType::Add);
        a->inputA = b->inputA = instrument.terminals[0];
        sum->inputA = b;  // the order starts at terminal 0, through b
        sum->inputB = a;
        instrument.root = sum;
        c.wire(instrument, a, b, sum);
        ASSERT_TRUE(buildEvalOrder(instrument));
        EXPECT_EQ(instrument.runsInChunks, c.chunks);
        if (a->inputB == sum) a->inputB = nullptr;  // the tree is freed through the inputs
    }
}

// A filter keeps the coefficients of the modulation values it has seen (and a swept one, of the
// times it saw them at), and an LFO or a tone its values by time, for the parameters they saw them with:
// after a parameter change, the same song played again is not answered from the old ones.
TEST(RenderPaths, MemosAreNotKeptAcrossAParameterChange) {
    std::vector<int16_t> pcm[2];
    for (const bool shortcuts : {false, true}) {
        SongPtr song = loadText(kCrowdedSong);
        Node* lowpass = song->instruments[0].root;  // the pad's, on its filter envelope: kept by time too
        Node* allpass = song->instruments[1].root;  // the lead's, swept by an LFO: kept by time too
        ASSERT_EQ(lowpass->type, NodeType::Lowpass);
        ASSERT_EQ(allpass->type, NodeType::Filter31);
        Node* lfo = allpass->inputA;
        Node* tone = song->instruments[2].root->inputA;  // the string's, on the note phase
        ASSERT_EQ(lfo->type, NodeType::LfoSine);
        ASSERT_EQ(tone->type, NodeType::Sine);
        EXPECT_TRUE(lowpass->timedMemo);
        EXPECT_TRUE(allpass->timedMemo);
        EXPECT_TRUE(lfo->valueMemo);
        EXPECT_TRUE(tone->valueMemo);
        std::vector<int16_t> first = render(song, 20 * 735, shortcuts, false, {kBlockFrames});
        lowpass->params[1] = 0.9f;
        allpass->params[1] = 0.7f;
        lfo->params[1] = 4.5f;
        tone->params[0] = 0.3f;
        // From the top again, so that the same notes meet the same modulation at the same times.
        resetPlayState(*song);
        song->position = PlayPosition{};
        std::vector<int16_t> second = render(song, 20 * 735, shortcuts, false, {kBlockFrames});
        pcm[shortcuts] = first;
        pcm[shortcuts].insert(pcm[shortcuts].end(), second.begin(), second.end());
    }
    EXPECT_TRUE(pcm[0] == pcm[1]);
}

}  // namespace
