/*
 * Tests how one channel turns pattern rows into sound: equal-power dry gains and linear send
 * gains, row commands acting on the current voice and on the channel's slides, the frame-by-frame
 * volume and pan slides, the rule that skips a silent channel, sends into bus inputs, and the walk
 * through rows and orders. ChannelRig holds a song whose instrument 0 plays a constant 1 with a
 * flat envelope, and its render method renders channel 0 from the song position and then advances
 * the clock. Tests therefore place cells with setCell or by direct writes and call render
 * repeatedly; a cell at row r is read at sample r * samplesPerRow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "sequencer/channel.h"
#include "core/envelope.h"
#include "tests/sequencer_fixtures.h"

namespace {

using fixtures::setCell;
using fixtures::slideParam;

// Infinite value used as one of the flat envelope's fields.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Full level from the second sample of a note, held until released (release rate 1/4).
constexpr Envelope kFlatEnvelope{-1, 1.0f, kInf, 0.0f, 0.25f, 1.0f, 1.0f};

// The left dry gain, computed in double and rounded once; for pan 0.25 and volume 1 it is
// sqrt(0.75), about 0.866.
float dryGain(double pan, double volume) { return static_cast<float>(std::sqrt(1.0 - pan) * volume); }

// Channel 0 playing a constant 1 through instrument 0, rows of `samplesPerRow` samples.
struct ChannelRig {
    SongPtr song;
    std::vector<StereoFrame> master;
    // With the default of 8 samples per row, row 1 starts at sample 8, so rendering 9 frames
    // reaches the first sample of row 1.
    explicit ChannelRig(int32_t samplesPerRow = 8) : song(fixtures::emptySong(samplesPerRow)) {
        fixtures::setInstrument(*song, 0, fixtures::constantOne, kFlatEnvelope);
        channel().volume = 1.0f;
        channel().pan = 0.0f;
    }
    Channel& channel() { return song->channels[0]; }
    // The voice selected by nextVoice, which is where row commands act.
    Voice& current() { return channel().voices[channel().nextVoice]; }
    // Renders n frames of channel 0 from the song position, then moves the position on.
    void render(int32_t n) {
        // Reset to zero on every call, so master holds only this block's frames, with index 0
        // being the first frame of the block.
        master.assign(n, StereoFrame{0.0f, 0.0f});
        // renderChannel locates rows from blockStart, so it must match the position before
        // rendering; advanceClock afterwards lets the next render continue where this one stopped.
        song->blockStart = song->position;
        renderChannel(0, n, *song, master.data());
        advanceClock(*song, n);
    }
};

// Dry gains follow sqrt(1 - pan) and sqrt(pan) times volume, while send gains are sendAmount times
// (1 - pan) and pan, with no volume. The last case shows volume 0 still sending: 0.5 * 0.75 =
// 0.375 and 0.5 * 0.25 = 0.125.
TEST(MixGains, EqualPowerDryAndLinearSend) {
    struct Case {
        float volume, pan, sendAmount;
        bool hasSend;
        MixGains want;
    };
    // Both dry gains at centre pan: sqrt(0.5) * 0.8, about 0.5657.
    const float half = static_cast<float>(std::sqrt(0.5) * 0.8);
    const Case cases[] = {
        {0.8f, 0.0f, 0.6f, true, {0.8f, 0.0f, 0.6f, 0.0f}},
        {0.8f, 1.0f, 0.6f, true, {0.0f, 0.8f, 0.0f, 0.6f}},
        {0.8f, 0.5f, 0.6f, true, {half, half, 0.3f, 0.3f}},
        {0.8f, 0.5f, 0.6f, false, {half, half, 0.0f, 0.0f}},
        {0.0f, 0.25f, 0.5f, true, {0.0f, 0.0f, 0.375f, 0.125f}},
    };
    for (const Case& c : cases) {
        Channel channel;
        channel.volume = c.volume;
        channel.pan = c.pan;
        channel.sendAmount = c.sendAmount;
        const MixGains got = computeMixGains(channel, c.hasSend);
        EXPECT_EQ(got.leftGain, c.want.leftGain) << c.volume << " " << c.pan;
        EXPECT_EQ(got.rightGain, c.want.rightGain) << c.volume << " " << c.pan;
        EXPECT_EQ(got.sendLeftGain, c.want.sendLeftGain) << c.volume << " " << c.pan;
        EXPECT_EQ(got.sendRightGain, c.want.sendRightGain) << c.volume << " " << c.pan;
    }
}

// Requires each gain to be a single float rounding of the product taken in double. The two
// counters prove that the grid of volumes i/41, pans j/43 and amounts j/37 holds values where
// rounding the square root or 1 - pan in float first gives a different result.
TEST(MixGains, EachGainIsOneRoundingOfTheDoubleProduct) {
    int differs = 0;
    int sendDiffers = 0;
    for (int i = 1; i < 40; ++i) {
        for (int j = 1; j < 40; ++j) {
            Channel channel;
            channel.volume = static_cast<float>(i) / 41.0f;
            channel.pan = static_cast<float>(j) / 43.0f;
            channel.sendAmount = static_cast<float>(j) / 37.0f;
            // The float fields are widened to double before any arithmetic, matching the expected
            // single rounding.
            const double pan = channel.pan, volume = channel.volume, amount = channel.sendAmount;
            const MixGains got = computeMixGains(channel, true);
            ASSERT_EQ(got.leftGain, static_cast<float>(std::sqrt(1.0 - pan) * volume));
            ASSERT_EQ(got.rightGain, static_cast<float>(std::sqrt(pan) * volume));
            ASSERT_EQ(got.sendLeftGain, static_cast<float>(amount * (1.0 - pan)));
            ASSERT_EQ(got.sendRightGain, static_cast<float>(amount * pan));
            if (static_cast<float>(static_cast<float>(std::sqrt(1.0 - pan)) * volume) != got.leftGain) ++differs;
            if (static_cast<float>(amount * static_cast<float>(1.0f - channel.pan)) != got.sendLeftGain) ++sendDiffers;
        }
    }
    EXPECT_GT(differs, 0) << "the grid does not tell a rounded square root apart";
    EXPECT_GT(sendDiffers, 0) << "the grid does not tell 1 - pan in float apart";
}

// One command at row 1 after an optional note at row 0; the check runs after the first
// sample of row 1.
TEST(RowCommands, Table) {
    // Cells are written as {note, instrument, command, param}; a note of -1 acts on the voice
    // already sounding instead of starting a new note.
    struct Case {
        const char* what;
        bool noteFirst;
        PatternCell command;
        std::function<void(ChannelRig&)> check;
    };
    const Case cases[] = {
        {"command 0 ignores its note", false, {5, 0, RowCommand::None, 0},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().active, 0); }},
        {"command 9 does nothing", false, {5, 0, RowCommand{9}, 0},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().active, 0); }},
        {"note on", false, {5, 0, RowCommand::NoteOn, 0},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.current().active, 1);
             EXPECT_EQ(rig.current().note, 5);
         }},
        {"note on moves past the sounding voice", true, {7, 0, RowCommand::NoteOn, 0},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.channel().nextVoice, 1);
             EXPECT_EQ(rig.channel().voices[0].ampEnv.state, EnvelopeState::kRelease);
         }},
        {"retrigger keeps the time", true, {-1, 0, RowCommand::NoteOn, 0},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.channel().nextVoice, 0);
             // The retriggered voice keeps counting from its note at sample 0, so after 9 frames
             // its time is 9, while its level starts again from 0 at frame 8.
             EXPECT_EQ(rig.current().time, 9);
             EXPECT_EQ(rig.master[8].left, 0.0f) << "restarted from level 0";
         }},
        {"release", true, {-1, 0, RowCommand::Release, 0},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().ampEnv.state, EnvelopeState::kRelease); }},
        {"pitch slide up", true, {-1, 0, RowCommand::PitchSlideUp, slideParam(12, 2)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.current().slideSemitones, 12);
             // slideParam(12, 2) asks for 12 semitones over 2 rows; at 8 samples per row that is a
             // rate of 1/16 per sample.
             EXPECT_EQ(rig.current().pitchSlide.attackRate, 1.0f / 16);
         }},
        {"pitch slide down", true, {-1, 0, RowCommand::PitchSlideDown, slideParam(5, 1)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.current().slideSemitones, -5);
             EXPECT_EQ(rig.current().pitchSlide.attackRate, 1.0f / 8);
         }},
        {"param bits above 9 are ignored", true, {-1, 0, RowCommand::PitchSlideUp, slideParam(3, 1) | (5 << 10)},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().slideSemitones, 3); }},
        {"volume slide to", true, {-1, 0, RowCommand::VolumeSlideTo, slideParam(6, 4)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.channel().volumeSlideFrom, 1.0f);
             // The target is amount / 15 in double, rounded once: 6/15 = 0.4. The rate 1/32 comes
             // from 4 rows of 8 samples.
             EXPECT_EQ(rig.channel().volumeSlideTo, static_cast<float>(6 / 15.0));
             EXPECT_EQ(rig.channel().volumeSlide.attackRate, 1.0f / 32);
         }},
        {"pan slide to", true, {-1, 0, RowCommand::PanSlideTo, slideParam(15, 4)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.channel().panSlideFrom, 0.0f);
             // An amount of 15 gives the full pan of 15/15 = 1.
             EXPECT_EQ(rig.channel().panSlideTo, 1.0f);
         }},
        {"release on a free voice is ignored", false, {-1, 0, RowCommand::Release, 0},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().ampEnv.state, 0) << "untouched default"; }},
        {"slides on a free voice are ignored", false, {-1, 0, RowCommand::VolumeSlideTo, slideParam(3, 1)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.channel().volumeSlide.state, -1);
             EXPECT_EQ(rig.channel().volume, 1.0f);
         }},
        {"pitch slide on a free voice is ignored", false, {-1, 0, RowCommand::PitchSlideUp, slideParam(3, 1)},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().slideSemitones, 0); }},
        {"note with an instrument beyond the table is ignored", false, {5, 200, RowCommand::NoteOn, 0},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().active, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelRig rig;
        if (c.noteFirst) setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
        // Written straight into row 1 of channel 0 in pattern 0.
        rig.song->patterns[0].cells[0][1] = c.command;
        // 9 frames run row 0 and then the first sample of row 1, where the command is read.
        rig.render(9);
        c.check(rig);
    }
}

// A voice that has played and ended still names its instrument and slot; only its active
// flag tells that the commands acting on the current voice must leave it alone.
TEST(RowCommands, CommandsOnAnEndedVoiceAreIgnored) {
    struct Case {
        const char* what;
        PatternCell command;
        std::function<void(ChannelRig&)> check;
    };
    const Case cases[] = {
        {"retrigger", {-1, 0, RowCommand::NoteOn, 0},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.current().ampEnv.state, EnvelopeState::kOff);
             EXPECT_EQ(rig.current().filterEnv.state, EnvelopeState::kOff);
         }},
        {"release", {-1, 0, RowCommand::Release, 0},
         [](ChannelRig& rig) { EXPECT_EQ(rig.current().ampEnv.state, EnvelopeState::kOff); }},
        {"pitch slide", {-1, 0, RowCommand::PitchSlideUp, slideParam(4, 1)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.current().pitchSlide.state, EnvelopeState::kOff);
             EXPECT_EQ(rig.current().slideSemitones, 0);
         }},
        {"volume slide down", {-1, 0, RowCommand::VolumeSlideDown, slideParam(15, 1)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.channel().volumeSlide.state, EnvelopeState::kOff);
             EXPECT_EQ(rig.channel().volume, 1.0f);
         }},
        {"pan slide", {-1, 0, RowCommand::PanSlideTo, slideParam(15, 1)},
         [](ChannelRig& rig) {
             EXPECT_EQ(rig.channel().panSlide.state, EnvelopeState::kOff);
             EXPECT_EQ(rig.channel().pan, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelRig rig;
        setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 3, 0);  // note at sample 0
        // Release is read at sample 8; at a release rate of 1/4 the voice ends about four samples
        // later, well before row 2 at sample 16.
        setCell(*rig.song, 0, 0, 1, RowCommand::Release);        // released at sample 8, off after four steps
        rig.song->patterns[0].cells[0][2] = c.command;
        rig.render(16);
        ASSERT_EQ(rig.current().active, 0) << "the voice ended before row 2";
        ASSERT_EQ(rig.current().instrument, 0);
        // These 8 frames are row 2, which holds the command under test.
        rig.render(8);
        EXPECT_EQ(rig.current().active, 0);
        EXPECT_EQ(rig.channel().nextVoice, 0);
        // The command neither restarts nor moves to a voice, so row 2 stays silent.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(rig.master[k].left, 0.0f) << "frame " << k;
        c.check(rig);
    }
}

// Relative volume targets are volume ± amount/15, taken in double, rounded once and then clamped
// to 0..1. For example 0.9 + 3/15 = 1.1 is clamped to 1, and 0.1 - 3/15 is clamped to 0.
TEST(RowCommands, RelativeVolumeTargetsRoundThenClamp) {
    struct Case {
        float volume;
        RowCommand command;
        int amount;
        float want;
    };
    const Case cases[] = {
        {0.9f, RowCommand::VolumeSlideUp, 3, 1.0f},
        {0.1f, RowCommand::VolumeSlideDown, 3, 0.0f},
        {0.5f, RowCommand::VolumeSlideUp, 3, static_cast<float>(0.5 + 3 / 15.0)},
        {0.5f, RowCommand::VolumeSlideDown, 4, static_cast<float>(0.5 - 4 / 15.0)},
        {1.0f, RowCommand::VolumeSlideUp, 0, 1.0f},
    };
    for (const Case& c : cases) {
        ChannelRig rig;
        rig.channel().volume = c.volume;
        setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
        setCell(*rig.song, 0, 0, 1, c.command, -1, 0, slideParam(c.amount, 2));
        rig.render(9);
        EXPECT_EQ(rig.channel().volumeSlideTo, c.want) << c.volume << " cmd " << static_cast<int>(c.command);
    }

    // The amount / 15 stays in double: find volumes where rounding it first would differ.
    int differs = 0;
    // Volumes i/211 step through enough values to find one where adding a float 1/15 would round
    // differently.
    for (int i = 1; i < 200; ++i) {
        ChannelRig rig;
        const float volume = static_cast<float>(i) / 211.0f;
        rig.channel().volume = volume;
        setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
        setCell(*rig.song, 0, 0, 1, RowCommand::VolumeSlideUp, -1, 0, slideParam(1, 2));
        rig.render(9);
        const float want = static_cast<float>(volume + 1 / 15.0);
        // A slide up from a volume near 1 still clamps to 1.
        ASSERT_EQ(rig.channel().volumeSlideTo, std::min(want, 1.0f)) << volume;
        if (static_cast<float>(volume + static_cast<float>(1 / 15.0)) != want) ++differs;
    }
    EXPECT_GT(differs, 0);
}

TEST(Slides, VolumeUsesTheLevelBeforeTheStepAndPanTheLevelAfter) {
    ChannelRig volumeRig(4), panRig(4);
    for (ChannelRig* rig : {&volumeRig, &panRig}) {
        rig->channel().volume = 0.2f;
        rig->channel().pan = 0.2f;
        setCell(*rig->song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
    }
    setCell(*volumeRig.song, 0, 0, 1, RowCommand::VolumeSlideTo, -1, 0, slideParam(12, 1));  // to 0.8 over 4 samples
    setCell(*panRig.song, 0, 0, 1, RowCommand::PanSlideTo, -1, 0, slideParam(12, 1));
    // Renders row 0, so the next single frames are the first frames of row 1.
    volumeRig.render(4);
    panRig.render(4);

    const float to = static_cast<float>(12 / 15.0);
    // Interpolates in double from 0.2 toward the float target and rounds once, which is how the
    // channel computes each slide value.
    auto along = [&](double level) { return static_cast<float>(0.2f + (static_cast<double>(to) - 0.2f) * level); };
    const float volumes[] = {along(0.0), along(0.25), along(0.5), along(0.75), to};
    const float pans[] = {along(0.25), along(0.5), along(0.75), to, to};
    for (int k = 0; k < 5; ++k) {
        volumeRig.render(1);
        panRig.render(1);
        EXPECT_EQ(volumeRig.channel().volume, volumes[k]) << "frame " << k;
        EXPECT_EQ(panRig.channel().pan, pans[k]) << "frame " << k;
    }
    // Both slides are off once they reach their targets after the fourth step.
    EXPECT_EQ(volumeRig.channel().volumeSlide.state, -1);
    EXPECT_EQ(panRig.channel().panSlide.state, -1);
}

// Pan 0 makes the dry left gain equal to the volume, so master[k] shows the volume in force during
// frame k. That is the volume left by frame k - 1, since a slide's new value applies from the next
// frame.
TEST(Slides, NewGainsTakeEffectFromTheNextFrame) {
    ChannelRig rig(4);
    rig.channel().volume = 0.2f;
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
    setCell(*rig.song, 0, 0, 1, RowCommand::VolumeSlideTo, -1, 0, slideParam(12, 1));
    rig.render(4);
    // These 6 frames start at row 1, where the slide begins.
    rig.render(6);
    float previousVolume = 0.2f;
    const float to = static_cast<float>(12 / 15.0);
    const float volumes[] = {0.2f, static_cast<float>(0.2f + (static_cast<double>(to) - 0.2f) * 0.25),
                             static_cast<float>(0.2f + (static_cast<double>(to) - 0.2f) * 0.5),
                             static_cast<float>(0.2f + (static_cast<double>(to) - 0.2f) * 0.75), to, to};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(rig.master[k].left, dryGain(0.0, previousVolume)) << "frame " << k;
        previousVolume = volumes[k];
    }
}

// A length of 0 rows still moves the value to its target, 3/15 = 0.2, and ends the slide within
// the first two frames of row 1.
TEST(Slides, LengthZeroReachesTheTargetWithinTwoFrames) {
    for (RowCommand command : {RowCommand::VolumeSlideTo, RowCommand::PanSlideTo}) {
        ChannelRig rig;
        rig.channel().pan = 0.5f;
        setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
        setCell(*rig.song, 0, 0, 1, command, -1, 0, slideParam(3, 0));
        rig.render(8);
        rig.render(2);
        const float target = static_cast<float>(3 / 15.0);
        EXPECT_EQ(command == RowCommand::VolumeSlideTo ? rig.channel().volume : rig.channel().pan, target)
            << "command " << static_cast<int>(command);
        EXPECT_EQ(command == RowCommand::VolumeSlideTo ? rig.channel().volumeSlide.state : rig.channel().panSlide.state, -1);
    }
}

// With 1000-sample rows, a 3-row slide should end after about 3000 frames. The cap of 4000 ends
// the loop if the slide never stops, and the final value must be the exact float of 7/15.
TEST(Slides, SlideOfLRowsEndsAfterAboutLRowsWithTheExactTarget) {
    ChannelRig rig(1000);
    rig.channel().volume = 0.9f;
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
    setCell(*rig.song, 0, 0, 1, RowCommand::VolumeSlideTo, -1, 0, slideParam(7, 3));
    rig.render(1000);
    int frames = 0;
    do {
        rig.render(1);
        ++frames;
    } while (rig.channel().volumeSlide.state != -1 && frames < 4000);
    EXPECT_GE(frames, 3000);
    EXPECT_LE(frames, 3002);
    EXPECT_EQ(rig.channel().volume, static_cast<float>(7 / 15.0));
}

// With both volume and send amount at 0 the channel is skipped. The row 0 note never starts, and
// the hand-set volume slide (state 0, level 0.5) never steps, so it cannot raise the volume.
TEST(SkipRule, SilentChannelLosesItsCommandsAndCannotBeWokenBySlide) {
    ChannelRig rig;
    rig.channel().volume = 0.0f;
    rig.channel().sendAmount = 0.0f;
    rig.channel().volumeSlide = Envelope{0, 0.5f, 0.1f, 0.0f, 0.0f, 1.0f, 1.0f};
    rig.channel().volumeSlideTo = 1.0f;
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 3, 0);
    rig.render(20);
    EXPECT_EQ(rig.current().active, 0) << "the note of row 0 is lost";
    EXPECT_EQ(rig.channel().volume, 0.0f);
    EXPECT_EQ(rig.channel().volumeSlide.level, 0.5f) << "the slide did not advance";

    // Woken by hand, it plays on from the position where the clock stands: row 0 is gone.
    rig.channel().volume = 1.0f;
    rig.channel().volumeSlide.state = -1;
    rig.render(20);
    EXPECT_EQ(rig.current().active, 0);
}

// A skipped channel does not advance its voices: after 5 frames the time stays 5 across 50 skipped
// frames, and the voice stays active.
TEST(SkipRule, VoicesOfASkippedChannelKeepTheirState) {
    ChannelRig rig;
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 3, 0);
    rig.render(5);
    ASSERT_EQ(rig.current().time, 5);
    rig.channel().volume = 0.0f;
    rig.render(50);
    EXPECT_EQ(rig.current().time, 5);
    EXPECT_EQ(rig.current().active, 1);
}

// Renders 3 frames directly into the send unit's input on bus 2. With pan 0.25 and amount 0.5 the
// send adds 0.375 left and 0.125 right at full level, independent of volume. Bus 3 has no unit and
// sendBus -1 means no send, so both leave only the dry sound.
TEST(Sends, ChannelAddsIntoItsSendBusAndOnlyThroughAUnit) {
    struct Case {
        const char* what;
        float volume;
        int32_t sendBus;
        bool busHasUnit;
        float wantDryLeft, wantSendLeft, wantSendRight;
    };
    // pan 0.25, sendAmount 0.5; level 1 from the second sample.
    const Case cases[] = {
        {"send and dry", 1.0f, 2, true, dryGain(0.25, 1.0), 0.375f, 0.125f},
        {"volume 0 still sends", 0.0f, 2, true, 0.0f, 0.375f, 0.125f},
        {"bus without units: no send", 1.0f, 3, false, dryGain(0.25, 1.0), 0.0f, 0.0f},
        {"no send bus", 1.0f, -1, false, dryGain(0.25, 1.0), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChannelRig rig;
        EffectUnit* send = c.busHasUnit ? &fixtures::addUnit(*rig.song, 2, fixtures::copyUnit) : nullptr;
        rig.channel().volume = c.volume;
        rig.channel().pan = 0.25f;
        rig.channel().sendAmount = 0.5f;
        rig.channel().sendBus = c.sendBus;
        setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
        // Set by hand because this test calls renderChannel directly instead of using rig.render.
        rig.song->blockStart = rig.song->position;
        std::vector<StereoFrame> master(3, StereoFrame{0.0f, 0.0f});
        // renderChannel adds into this buffer, so it must start at zero.
        if (send) std::fill_n(send->input, 3, StereoFrame{0.0f, 0.0f});
        renderChannel(0, 3, *rig.song, master.data());
        EXPECT_EQ(master[2].left, c.wantDryLeft);
        if (send) {
            EXPECT_EQ(send->input[2].left, c.wantSendLeft);
            EXPECT_EQ(send->input[2].right, c.wantSendRight);
        }
    }
}

// The send adds a second copy into the same buffer as the dry sound: dry left 1 (pan 0, volume 1)
// plus send left 0.5 * 1 = 1.5, and right 0 + 0.
TEST(SendToMaster, SecondLinearCopyLandsInTheMasterInput) {
    ChannelRig rig;
    rig.channel().pan = 0.0f;
    rig.channel().sendAmount = 0.5f;
    rig.channel().sendBus = kMasterBus;
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
    rig.song->blockStart = rig.song->position;
    StereoFrame* master = rig.song->buses[kMasterBus]->input;
    std::fill_n(master, 3, StereoFrame{0.0f, 0.0f});
    renderChannel(0, 3, *rig.song, master);
    EXPECT_EQ(master[2].left, 1.5f);
    EXPECT_EQ(master[2].right, 0.0f);
}

TEST(ChannelWalk, RowsAdvanceAndTheOrderWrapsToTheFirstEntry) {
    ChannelRig rig(4);
    // Two patterns played in order 0 then 1; after the last order the walk goes back to order 0.
    rig.song->patternCount = 2;
    rig.song->orderCount = 2;
    rig.song->orders[0] = 0;
    rig.song->orders[1] = 1;
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 3, 0);
    setCell(*rig.song, 1, 0, 63, RowCommand::NoteOn, 9, 0);
    // Row 0 of pattern 1 is never reached, because play starts at row 62 and then wraps to pattern
    // 0.
    setCell(*rig.song, 1, 0, 0, RowCommand::Release);
    rig.song->position = PlayPosition{1, 62, 2};
    rig.render(6);  // row 62 (2 samples), row 63 (the note 9), 0 samples into order 0
    EXPECT_EQ(rig.current().note, 9);
    EXPECT_EQ(rig.song->position.order, 0);
    rig.render(1);
    EXPECT_EQ(rig.current().note, 3) << "order 0, row 0 after the wrap";
}

// The note is read at sample 0 of row 0. The second block starts 2 samples into the same row and
// must not read the cell again, so the hand-set note 50 survives and no new voice is taken.
TEST(ChannelWalk, ABlockStartingInsideARowDoesNotRepeatItsCommand) {
    ChannelRig rig(4);
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 3, 0);
    rig.render(2);
    ASSERT_EQ(rig.current().note, 3);
    rig.current().note = 50;
    rig.render(2);
    EXPECT_EQ(rig.current().note, 50);
    EXPECT_EQ(rig.channel().nextVoice, 0);
}

}  // namespace

namespace {

// Volume slides at row 1 and pan slides at row 2, each over one 1000-sample row. A separate ramp
// started with the same length predicts each frame: the value is from + (to - from) * level in
// double, rounded once. The counters show the test can tell this apart from plain float
// arithmetic.
TEST(Slides, SlideValueIsOneRoundingOfFromPlusExactStep) {
    ChannelRig rig(1000);
    rig.channel().volume = 0.3f;
    rig.channel().pan = 0.1f;
    setCell(*rig.song, 0, 0, 0, RowCommand::NoteOn, 0, 0);
    setCell(*rig.song, 0, 0, 1, RowCommand::VolumeSlideTo, -1, 0, slideParam(13, 1));
    setCell(*rig.song, 0, 0, 2, RowCommand::PanSlideTo, -1, 0, slideParam(11, 1));
    rig.render(1000);

    const float volumeTo = static_cast<float>(13 / 15.0);
    const float panTo = static_cast<float>(11 / 15.0);
    Envelope ramp;
    startRamp(ramp, 1000);
    int differs = 0;
    for (int k = 0; k < 1000; ++k) {
        // The level before the step drives this frame's volume, matching the earlier rule for
        // volume slides.
        const float level = ramp.level;
        rig.render(1);
        const float want = static_cast<float>(0.3f + (static_cast<double>(volumeTo) - 0.3f) * level);
        ASSERT_EQ(rig.channel().volume, want) << "frame " << k;
        const float inFloat = 0.3f + (volumeTo - 0.3f) * level;  // each float operation rounded
        if (inFloat != want) ++differs;
        stepEnvelope(ramp);
    }
    EXPECT_GT(differs, 0) << "no frame tells float arithmetic apart";

    // The pan slide of the next row, stepped before it is applied.
    startRamp(ramp, 1000);
    const float panFrom = rig.channel().pan;
    ASSERT_EQ(panFrom, 0.1f);
    differs = 0;
    for (int k = 0; k < 1000; ++k) {
        rig.render(1);
        stepEnvelope(ramp);
        const float want = static_cast<float>(0.1f + (static_cast<double>(panTo) - 0.1f) * ramp.level);
        // When ramp.state is 2, the pan must equal panTo exactly instead of the interpolated
        // value.
        ASSERT_EQ(rig.channel().pan, ramp.state == 2 ? panTo : want) << "frame " << k;
        if (0.1f + (panTo - 0.1f) * ramp.level != want) ++differs;
    }
    EXPECT_GT(differs, 0);
}

}  // namespace
