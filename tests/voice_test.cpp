/*
 * Tests the envelope stepper, how notes claim channel voices and instrument slots, one-sample
 * rendering and mixing of voices, the per-slot start and release hooks on nodes, and the mixing of
 * deferred tones. Most tests build a song through the fixtures, start a note with startNote, then
 * drive renderSamples. That helper calls renderVoices and mixVoices once per sample, so every
 * envelope step and time increment can be seen. Envelope states read as -1 off, 0 attack, 1 decay,
 * 2 sustain and 3 release. Many expected values are binary fractions such as 0.25 and 0.125, which
 * floats hold exactly, so EXPECT_EQ can compare them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "nodes/node.h"
#include "core/noise_table.h"
#include "core/envelope.h"
#include "nodes/node_processes.h"
#include "nodes/voice_nodes.h"
#include "sequencer/voice.h"
#include "tests/sequencer_fixtures.h"

namespace {

using fixtures::setInstrument;

// Used as an attack or release rate so that the stage finishes in a single step: attack is clamped
// at the peak, and release drops below 0 and turns off.
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- Envelope step and ramp ----

TEST(Envelope, StepTable) {
    // One step from the `before` envelope, then the state and level expected afterwards. The
    // initializer order is state, level, attack rate, decay rate, release rate, peak, sustain.
    struct Case {
        const char* what;
        Envelope before;
        int32_t state;
        float level;
    };
    // Traced: attack 0.25 + 0.25 gives 0.5. Attack 0.75 + 0.25 meets peak 1.0 and turns to decay.
    // Decay 0.6 - 0.25 would be 0.35, below sustain 0.5, so it stops at 0.5 in sustain. Release
    // 0.1 - 0.25 drops below 0 and turns off with level 0.
    const Case cases[] = {
        {"off forces level 0", {-1, 0.7f, 0.1f, 0.1f, 0.1f, 1.0f, 0.5f}, -1, 0.0f},
        {"attack rises", {0, 0.25f, 0.25f, 0.1f, 0.1f, 1.0f, 0.5f}, 0, 0.5f},
        {"attack reaching peak turns to decay", {0, 0.75f, 0.25f, 0.1f, 0.1f, 1.0f, 0.5f}, 1, 1.0f},
        {"attack passing peak stops at peak", {0, 0.9f, 0.25f, 0.1f, 0.1f, 1.0f, 0.5f}, 1, 1.0f},
        {"decay falls", {1, 1.0f, 0.1f, 0.25f, 0.1f, 1.0f, 0.5f}, 1, 0.75f},
        {"decay passing sustain stops at sustain", {1, 0.6f, 0.1f, 0.25f, 0.1f, 1.0f, 0.5f}, 2, 0.5f},
        {"decay at rate 0 ends when level is sustain", {1, 1.0f, 0.1f, 0.0f, 0.0f, 1.0f, 1.0f}, 2, 1.0f},
        {"sustain holds", {2, 0.5f, 0.1f, 0.1f, 0.1f, 1.0f, 0.5f}, 2, 0.5f},
        {"release falls", {3, 0.5f, 0.1f, 0.1f, 0.125f, 1.0f, 0.5f}, 3, 0.375f},
        {"release reaching 0 turns off", {3, 0.1f, 0.1f, 0.1f, 0.25f, 1.0f, 0.5f}, -1, 0.0f},
        {"infinite attack ends in one step", {0, 0.0f, kInf, 0.0f, 0.0f, 1.0f, 1.0f}, 1, 1.0f},
        {"unknown state left alone", {7, 0.3f, 0.1f, 0.1f, 0.1f, 1.0f, 0.5f}, 7, 0.3f},
    };
    for (const Case& c : cases) {
        // Each case steps its own copy, so the table stays const and no case leaks into the next.
        Envelope envelope = c.before;
        stepEnvelope(envelope);
        EXPECT_EQ(envelope.state, c.state) << c.what;
        EXPECT_EQ(envelope.level, c.level) << c.what;
    }
}

// With length 4 the level climbs 0.25 per step and meets 1.0 on the fourth step, turning to decay,
// then to sustain on the fifth. Lengths 0 and 1 both reach 1.0 on the first step.
TEST(Envelope, RampLevelsAndEnd) {
    struct Case {
        int32_t length;
        std::vector<float> levels;   // after each step
        std::vector<int32_t> states;
    };
    const Case cases[] = {
        {0, {1.0f, 1.0f}, {1, 2}},
        {1, {1.0f, 1.0f}, {1, 2}},
        {4, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}, {0, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        // The ramp starts default-constructed; the first check confirms that startRamp leaves the
        // level at 0 before any step.
        Envelope ramp;
        startRamp(ramp, c.length);
        EXPECT_EQ(ramp.level, 0.0f);
        for (size_t k = 0; k < c.levels.size(); ++k) {
            stepEnvelope(ramp);
            EXPECT_EQ(ramp.level, c.levels[k]) << "length " << c.length << " step " << k + 1;
            EXPECT_EQ(ramp.state, c.states[k]) << "length " << c.length << " step " << k + 1;
        }
    }
}

// ---- Voice allocation ----

// Sustains for ever once released at rate 0: voices never end by themselves.
constexpr Envelope kHeldEnvelope{-1, 1.0f, 1.0f / 64, 1.0f / 128, 0.0f, 1.0f, 0.5f};

// The channel's current voice is nextVoice. A free one is used in place, while an active one is
// released and the index moves on, wrapping after voice 7. Each new voice gets the instrument's
// lowest free slot, so voice 3 gets slot 0 and voice 4 gets slot 1.
TEST(VoiceAllocation, NoteOnFreeVoiceReusesItAndOnActiveVoiceMovesOn) {
    SongPtr song = fixtures::emptySong();
    setInstrument(*song, 0, fixtures::constantOne, kHeldEnvelope);
    Channel& channel = song->channels[0];

    // Setting nextVoice directly chooses which voice the next note lands on.
    channel.nextVoice = 3;
    startNote(*song, channel, 5, 0);
    EXPECT_EQ(channel.nextVoice, 3) << "a free current voice is used in place";
    EXPECT_EQ(channel.voices[3].active, 1);
    EXPECT_EQ(channel.voices[3].note, 5);
    EXPECT_EQ(channel.voices[3].slot, 0);

    startNote(*song, channel, 7, 0);
    EXPECT_EQ(channel.nextVoice, 4);
    EXPECT_EQ(channel.voices[4].slot, 1);
    EXPECT_EQ(channel.voices[3].ampEnv.state, EnvelopeState::kRelease) << "the previous voice is released";
    EXPECT_EQ(channel.voices[3].active, 1) << "and sounds on while it fades";

    channel.nextVoice = 7;
    // Voice 7 is made active by hand, with its slot marked busy on the instrument so that the slot
    // table agrees with the voice.
    channel.voices[7] = Voice{};
    channel.voices[7].active = 1;
    channel.voices[7].instrument = 0;
    channel.voices[7].slot = 6;
    song->instruments[0].slotBusy[6] = 1;
    startNote(*song, channel, 9, 0);
    EXPECT_EQ(channel.nextVoice, 0) << "voice 7 wraps to voice 0";
}

TEST(VoiceAllocation, TakeOverAndSlotExhaustion) {
    SongPtr song = fixtures::emptySong();
    Instrument& instrument = setInstrument(*song, 0, fixtures::constantOne, kHeldEnvelope);
    Channel& first = song->channels[0];
    // With kHeldEnvelope's release rate of 0, released voices keep sounding, so eight notes fill
    // voices 0 to 7 and slots 0 to 7 in order.
    for (int k = 0; k < 8; ++k) startNote(*song, first, k, 0);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(first.voices[k].slot, k);
        EXPECT_EQ(instrument.slotBusy[k], 1);
    }

    // A ninth note on the same channel comes back to voice 0, which still sounds: it is taken
    // over without release, and with every slot busy it gets slot 0 without marking it.
    startNote(*song, first, 40, 0);
    EXPECT_EQ(first.nextVoice, 0);
    EXPECT_EQ(first.voices[0].note, 40);
    EXPECT_EQ(first.voices[0].slot, 0);
    EXPECT_EQ(first.voices[0].ampEnv.state, EnvelopeState::kAttack);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(instrument.slotBusy[k], 1);

    // Another channel's note on the exhausted instrument shares slot 0 as well.
    startNote(*song, song->channels[1], 12, 0);
    EXPECT_EQ(song->channels[1].voices[0].slot, 0);
}

// startNote copies the instrument's amp and filter envelope templates into the voice with state 0
// and level 0, keeping rates, peak and sustain. It also restarts voice time at 0 and turns the
// pitch slide off, but leaves slideSemitones as it was.
TEST(VoiceAllocation, StartCopiesTemplatesAndResetsTheVoice) {
    SongPtr song = fixtures::emptySong();
    Instrument& instrument = setInstrument(*song, 2, fixtures::constantOne, Envelope{-1, 0.9f, 0.5f, 0.25f, 0.125f, 0.75f, 0.25f});
    instrument.filterEnvelope = Envelope{-1, 0.8f, 0.0625f, 0.03125f, 0.015625f, 0.5f, 0.375f};
    Channel& channel = song->channels[0];
    Voice& voice = channel.voices[0];
    // These fields get non-default values first so that each reset, and the one field not reset,
    // shows in the checks.
    voice.time = 999;
    voice.slideSemitones = -5;
    voice.pitchSlide.state = 0;

    startNote(*song, channel, 3, 2);
    EXPECT_EQ(voice.instrument, 2);
    EXPECT_EQ(voice.time, 0);
    EXPECT_EQ(voice.pitchSlide.state, -1);
    EXPECT_EQ(voice.slideSemitones, -5) << "the slide distance is kept";
    const Envelope expectedAmp{0, 0.0f, 0.5f, 0.25f, 0.125f, 0.75f, 0.25f};
    const Envelope expectedFilter{0, 0.0f, 0.0625f, 0.03125f, 0.015625f, 0.5f, 0.375f};
    // Both envelopes get the same seven field checks against copies taken after startNote.
    for (const auto& [got, want] : {std::pair{voice.ampEnv, expectedAmp}, std::pair{voice.filterEnv, expectedFilter}}) {
        EXPECT_EQ(got.state, want.state);
        EXPECT_EQ(got.level, want.level);
        EXPECT_EQ(got.attackRate, want.attackRate);
        EXPECT_EQ(got.decayRate, want.decayRate);
        EXPECT_EQ(got.releaseRate, want.releaseRate);
        EXPECT_EQ(got.peak, want.peak);
        EXPECT_EQ(got.sustain, want.sustain);
    }
}

// ---- Per-sample rendering ----

// Renders `samples` samples of channel 0's voices into a zeroed dry frame each, gains 1/1.
std::vector<StereoFrame> renderSamples(Song& song, int samples, MixGains gains = {1.0f, 1.0f, 0.0f, 0.0f},
                                       std::vector<StereoFrame>* send = nullptr) {
    // One frame per sample, zeroed so that each frame ends up holding only that sample's mixed
    // output.
    std::vector<StereoFrame> dry(samples, StereoFrame{0.0f, 0.0f});
    // The send buffer exists only when a caller asks for it; otherwise mixVoices gets nullptr for
    // it.
    if (send) send->assign(samples, StereoFrame{0.0f, 0.0f});
    VoiceChunks voices;
    for (int k = 0; k < samples; ++k) {
        // A chunk length of 1 makes every call advance each active voice by one sample and one
        // envelope step, so the tests can predict levels sample by sample.
        renderVoices(song, song.channels[0], 1, voices);
        mixVoices(voices, 1, &gains, &dry[k], send ? &(*send)[k] : nullptr);
    }
    return dry;
}

// The output is the envelope level times the gain. Each sample uses the level from before that
// sample's step, so the first sample is 0. Attack 0.25 reaches peak 1.0 after four steps, then
// decay 0.125 falls to sustain 0.5 by the eighth.
TEST(VoiceRender, AmplitudeFollowsTheAttackFromZero) {
    SongPtr song = fixtures::emptySong();
    setInstrument(*song, 0, fixtures::constantOne, Envelope{-1, 1.0f, 0.25f, 0.125f, 0.0f, 1.0f, 0.5f});
    startNote(*song, song->channels[0], 0, 0);
    const std::vector<StereoFrame> dry = renderSamples(*song, 9, {0.5f, 0.25f, 0.0f, 0.0f});
    const float levels[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.875f, 0.75f, 0.625f, 0.5f};
    for (int k = 0; k < 9; ++k) {
        // Left and right follow the first two MixGains values, 0.5 and 0.25.
        EXPECT_EQ(dry[k].left, levels[k] * 0.5f) << "sample " << k;
        EXPECT_EQ(dry[k].right, levels[k] * 0.25f) << "sample " << k;
    }
}

// Counts sign changes on the left channel between neighbouring frames; a zero counts as
// non-negative.
int zeroCrossings(const std::vector<StereoFrame>& frames) {
    int crossings = 0;
    for (size_t k = 1; k < frames.size(); ++k) {
        if ((frames[k - 1].left < 0.0f) != (frames[k].left < 0.0f)) ++crossings;
    }
    return crossings;
}

// 44101 samples are one second at 44100 samples per second plus the silent first sample. A sine at
// f hertz therefore changes sign about 2f times; note 7 expects about 1318.5 crossings, within 2.
TEST(VoiceRender, NotePitchIs440TimesTwoToTheNoteOverTwelve) {
    struct Case {
        int note;
        double hertz;
    };
    const Case cases[] = {{0, 440.0}, {12, 880.0}, {-12, 220.0}, {-24, 110.0}, {7, 440.0 * std::pow(2.0, 7.0 / 12.0)}};
    for (const Case& c : cases) {
        SongPtr song = fixtures::emptySong();
        // With attack rate 1 and sustain 1 the level is 1 from the second sample on, so the count
        // measures pitch alone.
        setInstrument(*song, 0, fixtures::sineOfPhase, Envelope{-1, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f});
        startNote(*song, song->channels[0], c.note, 0);
        const std::vector<StereoFrame> dry = renderSamples(*song, 44101);
        // Two crossings per cycle over one second (the first sample is silent).
        EXPECT_NEAR(zeroCrossings(dry), 2.0 * c.hertz, 2.0) << "note " << c.note;
    }
}

// The phase is 440 * 2^(pitch/12) with the power and the product rounded to float, times the
// time rounded to float; the pitch during a slide is note + L*L*semitones in double.
float expectedPhase(double pitch, int time) {
    const float ratio = static_cast<float>(std::pow(2.0, pitch / 12.0));
    const float frequency = static_cast<float>(440.0 * ratio);
    const float seconds = static_cast<float>(time / 44100.0);
    // The product of two floats is exact in double, so this single cast rounds the float product
    // once, correctly.
    return static_cast<float>(static_cast<double>(frequency) * seconds);
}

// After 100 samples the attack is done and the level stays 1, so with gain 1 the left output is
// exactly the phase. The 3000-step slide then raises the pitch by level squared times 12
// semitones, and only when it ends does the note itself become 12.
TEST(VoiceRender, PitchSlideFollowsTheSquareOfTheRampThenMovesTheNote) {
    SongPtr song = fixtures::emptySong();
    setInstrument(*song, 0, fixtures::phaseOut, Envelope{-1, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f});
    Channel& channel = song->channels[0];
    startNote(*song, channel, 0, 0);
    renderSamples(*song, 100);

    constexpr int kLength = 3000;
    startPitchSlide(channel, 12, kLength);
    Voice& voice = channel.voices[0];
    // This copy is stepped in the same order as the voice's slide, so its level before each step
    // is the level that sample is rendered with.
    Envelope ramp = voice.pitchSlide;  // a reference ramp stepped alongside
    int readingsDiffer = 0;
    // The float sum of 1/N may need a step more than N to reach 1; one decay step then ends it.
    for (int k = 0; ramp.state != EnvelopeState::kSustain; ++k) {
        // Bounds the loop in case the slide never reaches sustain.
        ASSERT_LE(k, kLength + 2);
        EXPECT_EQ(voice.note, 0) << "step " << k;
        const int time = voice.time;
        const double level = ramp.level;
        // The level is about k/3000: at k = 1500 it is near 0.5, and the pitch offset is near 0.25
        // * 12 = 3 semitones.
        EXPECT_NEAR(level, std::min(1.0, static_cast<double>(k) / kLength), 1e-4);
        const std::vector<StereoFrame> dry = renderSamples(*song, 1);
        // Uses the time read before rendering, since rendering advances voice.time by one.
        const float want = expectedPhase(0.0 + level * level * 12.0, time);
        ASSERT_EQ(dry[0].left, want) << "step " << k;
        // The offset formed in float would round differently on some samples.
        if (expectedPhase(0.0 + static_cast<float>(static_cast<float>(level * level) * 12.0f), time) != want) ++readingsDiffer;
        stepEnvelope(ramp);
    }
    // Without at least one such sample, the exact comparison would pass for the float-formed
    // offset as well.
    EXPECT_GT(readingsDiffer, 0) << "the check above does not tell the two readings apart";
    EXPECT_EQ(voice.note, 12) << "the slide has moved the note";
    EXPECT_EQ(voice.pitchSlide.state, -1);
    const int time = voice.time;
    // Past the slide, the phase uses the moved note 12 and no offset.
    EXPECT_EQ(renderSamples(*song, 1)[0].left, expectedPhase(12.0, time));
}

// A slide started midway replaces the running one. It restarts from level 0 against the voice's
// note, which is still 0 because the first slide never finished.
TEST(VoiceRender, SecondPitchSlideRestartsFromTheUnslidNote) {
    SongPtr song = fixtures::emptySong();
    setInstrument(*song, 0, fixtures::phaseOut, Envelope{-1, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f});
    Channel& channel = song->channels[0];
    startNote(*song, channel, 0, 0);
    startPitchSlide(channel, 12, 100);
    renderSamples(*song, 60);
    startPitchSlide(channel, -7, 100);
    const int time = channel.voices[0].time;
    EXPECT_EQ(renderSamples(*song, 1)[0].left, expectedPhase(0.0, time)) << "level 0 of the new slide: the unslid note";
    EXPECT_EQ(channel.voices[0].slideSemitones, -7);
}

// Each mix add equals start + level*gain computed in double and rounded once. Because level and
// gain are floats, their product is exact in double, so the product is never rounded on its own.
TEST(VoiceRender, DryAndSendAddsAreOneRoundingOfOldPlusExactProduct) {
    SongPtr song = fixtures::emptySong();
    setInstrument(*song, 0, fixtures::constantOne, Envelope{-1, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f});
    Channel& channel = song->channels[0];
    startNote(*song, channel, 0, 0);
    renderSamples(*song, 2);  // level 1 from here on
    Voice& voice = channel.voices[0];

    const float levels[] = {0.1f, 0.3f, 0.7f, 0.123456f, 0.987654f, 0.333333f};
    const float gains[] = {0.7071068f, 0.3f, 0.91f, 0.123457f};
    const float starts[] = {1.0f, -0.75f, 3.0f, 0.2f};
    int readingsDiffer = 0;
    for (float level : levels) {
        for (float gain : gains) {
            for (float start : starts) {
                // Sustain state with sustain equal to the level keeps the level unchanged through
                // this sample's step, so the rendered signal is exactly that level.
                voice.ampEnv = Envelope{2, level, 0.0f, 0.0f, 0.0f, 1.0f, level};
                StereoFrame dry{start, start};
                // The send frame's right side starts at -start, so one call also checks adding to
                // the opposite base.
                StereoFrame send{start, -start};
                // All four gains are equal, so dry and send sides share one expected value.
                const MixGains gains{gain, gain, gain, gain};
                VoiceChunks voices;
                renderVoices(*song, channel, 1, voices);
                mixVoices(voices, 1, &gains, &dry, &send);
                const double x = level;  // signal 1: x = level exactly
                const float want = static_cast<float>(start + x * gain);
                EXPECT_EQ(dry.left, want);
                EXPECT_EQ(send.left, want);
                EXPECT_EQ(send.right, static_cast<float>(-start + x * gain));
                // Counts cases where rounding the product to float first gives another result,
                // which shows the test can tell the two readings apart.
                if (static_cast<float>(start + static_cast<float>(x * gain)) != want) ++readingsDiffer;
            }
        }
    }
    EXPECT_GT(readingsDiffer, 0) << "no case tells the product-rounded reading apart";
}

// After 20 samples, the attack rate of 1/8 has reached 1.0. retriggerVoice puts both envelopes
// back in attack at level 0 but keeps the voice's time and note. The next sample is therefore
// silent while time goes on from 20 to 21.
TEST(VoiceRender, RetriggerRestartsEnvelopesButKeepsTimeAndNote) {
    SongPtr song = fixtures::emptySong();
    setInstrument(*song, 0, fixtures::phaseOut, Envelope{-1, 1.0f, 0.125f, 0.0f, 0.0f, 1.0f, 1.0f});
    Channel& channel = song->channels[0];
    startNote(*song, channel, 5, 0);
    renderSamples(*song, 20);
    Voice& voice = channel.voices[0];
    ASSERT_EQ(voice.ampEnv.level, 1.0f);
    retriggerVoice(*song, channel);
    EXPECT_EQ(voice.ampEnv.state, 0);
    EXPECT_EQ(voice.ampEnv.level, 0.0f);
    EXPECT_EQ(voice.filterEnv.state, 0);
    EXPECT_EQ(voice.time, 20);
    EXPECT_EQ(voice.note, 5);
    EXPECT_EQ(renderSamples(*song, 1)[0].left, 0.0f) << "attack starts again at level 0";
    EXPECT_EQ(voice.time, 21);

    // On a free current voice nothing happens.
    Channel& other = song->channels[1];
    // The default Voice is inactive with ampEnv state 0; a retrigger there must change neither.
    other.voices[0].instrument = 0;
    retriggerVoice(*song, other);
    EXPECT_EQ(other.voices[0].active, 0);
    EXPECT_EQ(other.voices[0].ampEnv.state, 0) << "untouched default";
}

// An attack rate of 1/16 over six samples leaves the level at 6/16 = 0.375. Release 0.125 then
// renders the levels from before each step: 0.375, 0.25, 0.125, then 0 once the level has run out.
TEST(VoiceRender, ReleaseDuringAttackFallsFromTheLevelReached) {
    SongPtr song = fixtures::emptySong();
    Instrument& instrument = setInstrument(*song, 0, fixtures::constantOne, Envelope{-1, 1.0f, 0.0625f, 0.0f, 0.125f, 1.0f, 1.0f});
    Channel& channel = song->channels[0];
    startNote(*song, channel, 0, 0);
    renderSamples(*song, 6);
    ASSERT_EQ(channel.voices[0].ampEnv.level, 0.375f);
    releaseVoice(*song, channel);
    const std::vector<StereoFrame> dry = renderSamples(*song, 6);
    const float want[] = {0.375f, 0.25f, 0.125f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(dry[k].left, want[k]) << "sample " << k;
    // Off after the fourth step; free, with its slot returned, on the sample after.
    EXPECT_EQ(channel.voices[0].active, 0);
    EXPECT_EQ(instrument.slotBusy[0], 0);
}

// Infinite rates make attack and release each take one step. The release step turns the envelope
// off while the voice is still active. The next sample renders it once at level 0, advancing its
// time, then frees the voice and its slot; later samples skip it.
TEST(VoiceRender, EndedVoiceIsEvaluatedOnceMoreThenFreed) {
    SongPtr song = fixtures::emptySong();
    Instrument& instrument = setInstrument(*song, 0, fixtures::phaseOut, Envelope{-1, 1.0f, kInf, 0.0f, kInf, 1.0f, 1.0f});
    Channel& channel = song->channels[0];
    startNote(*song, channel, 0, 0);
    renderSamples(*song, 3);
    releaseVoice(*song, channel);
    renderSamples(*song, 1);  // the release step turns the envelope off
    ASSERT_EQ(channel.voices[0].ampEnv.state, -1);
    ASSERT_EQ(channel.voices[0].active, 1);
    const int timeBefore = channel.voices[0].time;
    EXPECT_EQ(renderSamples(*song, 1)[0].left, 0.0f);
    EXPECT_EQ(channel.voices[0].active, 0);
    EXPECT_EQ(channel.voices[0].time, timeBefore + 1) << "carried through the whole sample";
    EXPECT_EQ(instrument.slotBusy[0], 0);
    renderSamples(*song, 1);
    EXPECT_EQ(channel.voices[0].time, timeBefore + 1) << "a free voice is not rendered";
}

// Instrument 5 has envelopes but no node tree. The voice renders zeros, yet its time and envelope
// advance, so release 0.5 from level 1 still ends it and frees its slot within four samples.
TEST(VoiceRender, InstrumentWithoutTreePlaysSilenceAndStillEnds) {
    SongPtr song = fixtures::emptySong();
    Instrument& instrument = song->instruments[5];  // envelopes only, no root
    instrument.ampEnvelope = Envelope{-1, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f, 1.0f};
    Channel& channel = song->channels[0];
    startNote(*song, channel, 30, 5);
    const std::vector<StereoFrame> dry = renderSamples(*song, 10);
    for (const StereoFrame& frame : dry) EXPECT_EQ(frame.left, 0.0f);
    EXPECT_EQ(channel.voices[0].time, 10);
    releaseVoice(*song, channel);
    renderSamples(*song, 4);
    EXPECT_EQ(channel.voices[0].active, 0);
    EXPECT_EQ(instrument.slotBusy[0], 0);
}

// Slots 0 and 1 are marked busy, so the note gets slot 2. After three samples at times 0, 1 and 2,
// the terminals show slot 2, time 2 and filter level 0.5, which is two attack steps of 0.25.
TEST(VoiceRender, TerminalsCarryTimeFilterLevelAndSlot) {
    SongPtr song = fixtures::emptySong();
    Instrument& instrument = setInstrument(*song, 0, fixtures::constantOne, kHeldEnvelope);
    instrument.filterEnvelope = Envelope{-1, 0.0f, 0.25f, 0.0f, 0.0f, 1.0f, 1.0f};
    instrument.slotBusy[0] = instrument.slotBusy[1] = 1;
    startNote(*song, song->channels[0], 0, 0);
    renderSamples(*song, 3);
    EXPECT_EQ(instrument.terminals[0]->voiceSlot, 2);
    EXPECT_EQ(instrument.terminals[1]->voiceSlot, 2);
    EXPECT_EQ(instrument.terminals[1]->output, 2.0f) << "time of the last sample rendered";
    EXPECT_EQ(instrument.terminals[2]->output, 0.5f) << "filter level before that sample's step";
}

// ---- Slot hooks on the nodes ----

TEST(VoiceNodes, StartResetsEachKindOfSlotStateAndReleaseTouchesOnlyAdsr) {
    // The nodes are linked through next, and startVoiceNodes and releaseVoiceNodes walk that list
    // from the node given, acting on the slot index passed.
    Node* adsr = createNode(NodeType::Adsr);
    Node* hold = createNode(NodeType::SampleHold);
    Node* pluck = createNode(NodeType::Pluck);
    Node* lowpass = createNode(NodeType::Lowpass);
    Node* sine = createNode(NodeType::Sine);
    adsr->next = hold;
    hold->next = pluck;
    pluck->next = lowpass;
    lowpass->next = sine;
    // Adsr params 3 and 4 become the slot envelope's peak and sustain, and params 13 to 15 its
    // attack, decay and release rates, as the checks after startVoiceNodes show.
    adsr->params[3] = 0.8f;
    adsr->params[4] = 0.3f;
    adsr->params[13] = 0.01f;
    adsr->params[14] = 0.02f;
    adsr->params[15] = 0.03f;
    for (Node* node : {hold, pluck, lowpass}) {
        // On start, SampleHold, Pluck and Lowpass copy filterTemplate into both filter stages of
        // the slot.
        node->filterTemplate.b0 = 0.5f;
        node->filterTemplate.y1 = 0.25f;
    }
    constexpr int kSlot = 3;
    // Slot 3 is dirtied first so that each reset, and each value left alone, shows.
    hold->slotState[kSlot].counter = 17.0f;
    hold->slotState[kSlot].held = 0.6f;
    adsr->filterStages[kSlot][0].b0 = 9.0f;
    sine->pinkState[kSlot][0] = 0.4f;

    startVoiceNodes(adsr, kSlot);

    const Envelope& env = adsr->slotState[kSlot].envelope;
    EXPECT_EQ(env.state, 0);
    EXPECT_EQ(env.level, 0.0f);
    EXPECT_EQ(env.attackRate, 0.01f);
    EXPECT_EQ(env.decayRate, 0.02f);
    EXPECT_EQ(env.releaseRate, 0.03f);
    EXPECT_EQ(env.peak, 0.8f);
    EXPECT_EQ(env.sustain, 0.3f);
    EXPECT_EQ(adsr->filterStages[kSlot][0].b0, 9.0f) << "Adsr stages are not touched";
    for (Node* node : {hold, pluck, lowpass}) {
        for (int stage = 0; stage < 2; ++stage) {
            EXPECT_EQ(node->filterStages[kSlot][stage].b0, 0.5f);
            EXPECT_EQ(node->filterStages[kSlot][stage].y1, 0.25f);
        }
        EXPECT_EQ(node->filterStages[kSlot - 1][0].b0, 0.0f) << "other slots are not touched";
    }
    EXPECT_EQ(hold->slotState[kSlot].counter, 0.0f);
    // SampleHold resets only its counter; the held value survives a start.
    EXPECT_EQ(hold->slotState[kSlot].held, 0.6f);
    // Pluck fills its delay line for the slot with 0 at element 0. Element j gets noise from index
    // 256 * slot + j, scaled by 1/32767.
    const float* line = pluck->delayLine(kSlot);
    EXPECT_EQ(line[0], 0.0f);
    for (int j : {1, 2, 1000, kPluckLineLength}) {
        EXPECT_EQ(line[j], static_cast<float>(noiseTable()[256 * kSlot + j] / 32767.0)) << "element " << j;
    }
    EXPECT_EQ(sine->pinkState[kSlot][0], 0.4f);

    // Slots 3 and 4 share all but 256 values, shifted by 256 places.
    startVoiceNodes(adsr, kSlot + 1);
    // Slot 4's element 1 reads noise index 256*4 + 1 = 1025, the same index as slot 3's element
    // 257, at 768 + 257.
    EXPECT_EQ(pluck->delayLine(kSlot + 1)[1], line[257]);

    // Release sets that slot's Adsr envelope to state 3, leaving slot 4 in attack and SampleHold's
    // counter as it was.
    releaseVoiceNodes(adsr, kSlot);
    EXPECT_EQ(adsr->slotState[kSlot].envelope.state, 3);
    EXPECT_EQ(adsr->slotState[kSlot + 1].envelope.state, 0);
    EXPECT_EQ(hold->slotState[kSlot].counter, 0.0f);

    // createNode returns raw pointers here, which are deleted by hand.
    for (Node* node : {adsr, hold, pluck, lowpass, sine}) delete node;
}

// Voice 0 is inactive but still names instrument 0 and slot 4. startNote reuses it in place and
// releases the old slot's nodes, moving another voice's Adsr there from sustain to release.
TEST(VoiceNodes, NoteOnEndedVoiceStillReleasesItsOldSlot) {
    SongPtr song = fixtures::emptySong();
    Instrument& instrument = setInstrument(*song, 0, fixtures::constantOne, kHeldEnvelope);
    Node* adsr = createNode(NodeType::Adsr);
    // The new Adsr is fed by the old root, follows it in the next list, and becomes the
    // instrument's root.
    adsr->inputA = instrument.root;
    instrument.root->next = adsr;
    instrument.root = adsr;

    Channel& channel = song->channels[0];
    Voice& ended = channel.voices[0];
    ended.instrument = 0;
    ended.slot = 4;
    adsr->slotState[4].envelope.state = 2;  // another voice's envelope on that slot
    startNote(*song, channel, 0, 0);
    EXPECT_EQ(adsr->slotState[4].envelope.state, 3);
    EXPECT_EQ(channel.nextVoice, 0);
}

// ---- Deferred tones ----

// A voice whose chunk is deferred (its root Adsr shut over an Additive tone) adds to every sum
// the bits its own samples would have: zeros whose sign decides only where a sum is -0.
TEST(DeferredTone, MixGivesTheBitsOfTheVoicesOwnSamples) {
    NodeTreePtr tone(createNode(NodeType::Additive));
    tone->params[0] = 0.8f;
    tone->params[1] = 392.0f;
    // Inputs where the tone is below and above 0, so that the voice's zeros are -0 and +0.
    float below = -1.0f;
    float above = -1.0f;
    // Scans inputs in steps of 0.5 up to 2000, keeping the first input with a negative sample and
    // the first with a positive one; -1 means not yet found.
    for (float x = 0.0f; x < 2000.0f && (below < 0.0f || above < 0.0f); x += 0.5f) {
        const float s = additiveSample(*tone, x);
        if (s < 0.0f && below < 0.0f) below = x;
        if (s > 0.0f && above < 0.0f) above = x;
    }
    ASSERT_GE(below, 0.0f);
    ASSERT_GE(above, 0.0f);
    const float inputs[2] = {below, above};
    const MixGains gains[2] = {{0.5f, -0.25f, 0.3f, -0.7f}, {0.5f, -0.25f, 0.3f, -0.7f}};

    const float sums[] = {0.0f, -0.0f, 0.25f, -0.5f};
    // A gate level of either zero makes each deferred sample a zero, and the two inputs give zeros
    // of opposite sign, as the ASSERT_NE on sign bits confirms.
    for (const float gateLevel : {0.0f, -0.0f}) {
        for (const float ampLevel : {1.0f, 0.5f}) {
            const DeferredTone deferred{tone.get(), gateLevel, ampLevel};
            const float samples[2] = {deferredSample(deferred, below), deferredSample(deferred, above)};
            ASSERT_NE(std::signbit(samples[0]), std::signbit(samples[1]));
            for (const float sum : sums) {
                for (const bool sends : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "gate " << gateLevel << " amplitude " << ampLevel << " sums "
                                                    << sum << (sends ? " with send" : ""));
                    // Only voice 0 has frames, two of them. The first mix hands it input positions
                    // and the deferred tone; the second hands it the precomputed samples with no
                    // deferral. Both mixes start from the same sums.
                    const float* output[kVoicesPerChannel] = {};
                    int32_t frames[kVoicesPerChannel] = {2};
                    DeferredTone asDeferred[kVoicesPerChannel] = {deferred};
                    const DeferredTone none[kVoicesPerChannel] = {};
                    // Sums of ±0 are where the zero's sign matters: -0 + -0 stays -0 while -0 + +0
                    // gives +0, and the negative gains flip the zero's sign again.
                    StereoFrame dry[2] = {{sum, -sum}, {-sum, sum}};
                    StereoFrame send[2] = {{-sum, sum}, {sum, -sum}};
                    StereoFrame wantDry[2] = {dry[0], dry[1]};
                    StereoFrame wantSend[2] = {send[0], send[1]};
                    output[0] = inputs;
                    mixVoiceOutputs(output, frames, asDeferred, gains, dry, sends ? send : nullptr);
                    output[0] = samples;
                    mixVoiceOutputs(output, frames, none, gains, wantDry, sends ? wantSend : nullptr);
                    for (int k = 0; k < 2; ++k) {
                        // The bit comparison tells -0 from +0, which EXPECT_EQ on floats would
                        // treat as equal.
                        EXPECT_EQ(floatBits(dry[k].left), floatBits(wantDry[k].left)) << k;
                        EXPECT_EQ(floatBits(dry[k].right), floatBits(wantDry[k].right)) << k;
                        EXPECT_EQ(floatBits(send[k].left), floatBits(wantSend[k].left)) << k;
                        EXPECT_EQ(floatBits(send[k].right), floatBits(wantSend[k].right)) << k;
                    }
                }
            }
        }
    }
}

}  // namespace
