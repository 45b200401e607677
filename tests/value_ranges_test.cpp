// The warnings about values that are each in range but together make an output certainly
// silent or certainly beyond full scale: for each combination a song that warns and a near
// neighbour that does not, and, where it is cheap, a render that shows the silence or the full
// scale is real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/constants.h"
#include "song/loader.h"
#include "song/value_ranges.h"
#include "tests/sequencer_fixtures.h"
#include "tools/songtext/song_text.h"

namespace {

// Warning-free: one note of a filtered sine, dry and through a delay on a send bus, into a
// compressor on the master bus.
const std::string kBase =
    "bpm 120\n"
    "speed 4\n"
    "sendBuses 1\n"
    "instrument lead\n"
    "  amp attackRate 0.01 decayRate 0.001 releaseRate 0.001 peak 1 sustain 0.5\n"
    "  Lowpass cutoff 0.3 resonance 0.7 inputGain 1 mix 1\n"
    "    Sine amplitude 0.5\n"
    "channel 0 volume 0.5 send 0.3 bus 0\n"
    "bus 0\n"
    "  Delay length 5512 tap1Position 1 tap1Weight 0.5 feedback 0.3 smoothing 1\n"
    "bus master\n"
    "  Compressor level 0.9 attack 0.5 release 0.5\n"
    "pattern a tracks 1\n"
    "  00 | C-5 lead\n"
    "order a\n";

// kBase with each `from` replaced by its `to` (each must occur).
std::string edited(const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string text = kBase;
    for (const auto& [from, to] : edits) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << "not in the base song: " << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

SongPtr compiled(const std::string& text) {
    std::vector<uint8_t> stream;
    TextError error;
    EXPECT_TRUE(compileSongText(text, "case.txt", stream, error)) << error.describe() << "\n" << text;
    return loadSong(stream.data(), stream.size());
}

std::vector<RangeWarning> warningsOf(const std::string& text) {
    SongPtr song = compiled(text);
    return song ? valuesOutsideRanges(*song) : std::vector<RangeWarning>{};
}

std::string described(const std::vector<RangeWarning>& warnings) {
    std::string out;
    for (const RangeWarning& warning : warnings) out += warning.where + ": " + warning.problem + "\n";
    return out;
}

// The 16-bit output over the first `blocks` blocks: its peak, and whether it wrapped (the
// conversion wraps a result beyond full scale instead of clipping it, so one side jumps by
// more than full scale from one frame to the next).
struct Rendered {
    int peak = -1;
    bool wrapped = false;
};

Rendered rendered(const std::string& text, int blocks) {
    Rendered out;
    SongPtr song = compiled(text);
    if (!song) return out;
    const std::vector<int16_t> pcm = fixtures::renderFrames(*song, int64_t{blocks} * kBlockFrames, {kBlockFrames});
    out.peak = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        out.peak = std::max(out.peak, std::abs(static_cast<int>(pcm[i])));
        if (i >= 2 && std::abs(static_cast<int>(pcm[i]) - pcm[i - 2]) > 32767) out.wrapped = true;
    }
    return out;
}

struct PlaceWant {
    int instrument = -1;
    int node = -1;
    int channel = -1;
    int bus = -1;
    int unit = -1;
    int param = -1;
};

struct Combination {
    const char* name;
    std::vector<std::pair<std::string, std::string>> warns;      // edits of kBase that warn
    std::string where;                                            // the warning's where
    std::string problem;                                          // the start of its problem
    PlaceWant place;                                              // and its place
    std::vector<std::pair<std::string, std::string>> neighbour;  // a near edit that does not warn
    // Further edits for the render, so that what falls silent is all that is heard.
    std::vector<std::pair<std::string, std::string>> renderOnly = {};
};

const std::string kAmp = "amp attackRate 0.01 decayRate 0.001 releaseRate 0.001 peak 1 sustain 0.5";
const std::string kTree = "  Lowpass cutoff 0.3 resonance 0.7 inputGain 1 mix 1\n    Sine amplitude 0.5\n";
const std::string kDelay = "Delay length 5512 tap1Position 1 tap1Weight 0.5 feedback 0.3 smoothing 1";
const std::string kCompressor = "Compressor level 0.9 attack 0.5 release 0.5";

const std::vector<Combination>& combinations() {
    static const std::vector<Combination> table = {
        // The amp envelope starts at level 0 in attack.
        {"AmpAttackRateZero",
         {{kAmp, "amp attackRate 0 decayRate 0.001 releaseRate 0.001 peak 1 sustain 0.5"}},
         "instrument 0, amp envelope",
         "attack rate 0: the amp envelope never rises from 0, the instrument is silent",
         {.instrument = 0},
         {{kAmp, "amp attackRate 1e-6 decayRate 0.001 releaseRate 0.001 peak 1 sustain 0.5"}}},
        // With peak 0 the attack ends at once, and the decay falls "down" to a higher sustain.
        {"AmpAttackRateZeroButPeakZero",
         {{kAmp, "amp attackRate 0.01 decayRate 0.001 releaseRate 0.001 peak 0 sustain 0"}},
         "instrument 0, amp envelope",
         "peak 0 and sustain 0: the amp envelope never leaves 0, the instrument is silent",
         {.instrument = 0},
         {{kAmp, "amp attackRate 0 decayRate 0.001 releaseRate 0.001 peak 0 sustain 0.5"}}},
        {"AmpPeakAndSustainZero",
         {{kAmp, "amp attackRate 0.01 decayRate 0.001 releaseRate 0.001 peak 0 sustain 0"}},
         "instrument 0, amp envelope",
         "peak 0 and sustain 0: the amp envelope never leaves 0, the instrument is silent",
         {.instrument = 0},
         {{kAmp, "amp attackRate 0.01 decayRate 0.001 releaseRate 0.001 peak 1 sustain 0"}}},
        // The tree's root always outputs 0.
        {"GeneratorAmplitudeZeroUnderAFilter",
         {{"Sine amplitude 0.5", "Sine amplitude 0"}},
         "instrument 0, node 1 (Sine)",
         "amplitude 0: the Sine outputs 0, and so the instrument is silent",
         {.instrument = 0, .node = 1, .param = 3},
         {{"Sine amplitude 0.5", "Sine amplitude 0.001"}}},
        {"FilterInputGainZeroFullyWet",
         {{"inputGain 1 mix 1", "inputGain 0 mix 1"}},
         "instrument 0, node 0 (Lowpass)",
         "inputGain 0 with mix 1: the Lowpass takes no input and outputs 0, and so the instrument is silent",
         {.instrument = 0, .node = 0, .param = 2},
         {{"inputGain 1 mix 1", "inputGain 0 mix 0.9"}}},
        {"ProductWithASilentFactor",
         {{kTree, "  Multiply\n    A Sine amplitude 0.5\n    B Constant amplitude 0\n"}},
         "instrument 0, node 2 (Constant)",
         "amplitude 0: the Constant outputs 0, and so the instrument is silent",
         {.instrument = 0, .node = 2, .param = 3},
         {{kTree, "  Add\n    A Sine amplitude 0.5\n    B Constant amplitude 0\n"}}},
        {"AdsrPeakAndSustainZero",
         {{kTree, "  Adsr attack 100 decay 100 release 100 peak 0 sustain 0\n    Sine amplitude 0.5\n"}},
         "instrument 0, node 0 (Adsr)",
         "peak 0 and sustain 0: the Adsr never opens, and so the instrument is silent",
         {.instrument = 0, .node = 0, .param = 3},
         {{kTree, "  Adsr attack 100 decay 100 release 100 peak 0 sustain 0.5\n    Sine amplitude 0.5\n"}}},
        {"SampleHoldLevelZero",
         {{kTree, "  SampleHold level 0 period 10\n    Sine amplitude 0.5\n"}},
         "instrument 0, node 0 (SampleHold)",
         "level 0: the SampleHold outputs 0, and so the instrument is silent",
         {.instrument = 0, .node = 0, .param = 0},
         {{kTree, "  SampleHold level 0.1 period 10\n    Sine amplitude 0.5\n"}}},
        // A channel at volume 0 is heard only through its send.
        {"ChannelVolumeZeroSendingToABusNotRun",
         {{"sendBuses 1", "sendBuses 0"}, {"channel 0 volume 0.5", "channel 0 volume 0"}},
         "channel 0",
         "volume 0 and bus 0 is not run (0 send buses): the channel's notes are silent",
         {.channel = 0},
         {{"sendBuses 1", "sendBuses 0"},
          {"channel 0 volume 0.5", "channel 0 volume 0"},
          {"  00 | C-5 lead\n", "  00 | C-5 lead\n  01 | volUp 15/2\n"}}},
        {"ChannelVolumeZeroSendingToNoBus",
         {{"channel 0 volume 0.5 send 0.3 bus 0", "channel 0 volume 0 send 0.3"}},
         "channel 0",
         "volume 0 and it sends to no bus: the channel's notes are silent",
         {.channel = 0},
         {{"channel 0 volume 0.5 send 0.3 bus 0", "channel 0 volume 0 send 0.3 bus master"}}},
        // A unit not above gain 0 is never run.
        {"MasterUnitGainZero",
         {{kCompressor, "Compressor gain 0 level 0.9 attack 0.5 release 0.5"}},
         "bus 8, unit 0 (Compressor)",
         "gain 0: the unit is never run, the song is silent",
         {.bus = 8, .unit = 0},
         {{kCompressor, "Compressor gain 0.001 level 0.9 attack 0.5 release 0.5"}}},
        {"SendUnitGainZero",
         {{kDelay, "Delay gain 0 length 5512 tap1Position 1 tap1Weight 0.5 feedback 0.3 smoothing 1"}},
         "bus 0, unit 0 (Delay)",
         "gain 0: the unit is never run, bus 0 is silent",
         {.bus = 0, .unit = 0},
         {{"sendBuses 1", "sendBuses 0"},
          {"channel 0 volume 0.5 send 0.3 bus 0", "channel 0 volume 0.5"},
          {kDelay, "Delay gain 0 length 5512 tap1Position 1 tap1Weight 0.5 feedback 0.3 smoothing 1"}},
         {{"channel 0 volume 0.5", "channel 0 volume 0"}}},
        // A delay of length 1 with feedback near -1 integrates: 40 dB at 0 Hz.
        {"DelayShortWithFeedbackNearMinusOne",
         {{kDelay, "Delay length 1 tap1Position 1 tap1Weight 1 feedback -0.99 smoothing 1"}},
         "bus 0, unit 0 (Delay)",
         "feedback -0.99 with length 1: the delay boosts low notes by 40 dB",
         {.bus = 0, .unit = 0, .param = 9},
         {{kDelay, "Delay length 1 tap1Position 1 tap1Weight 1 feedback -0.9 smoothing 1"}}},
        {"DelayLongWithFeedbackNearMinusOne",
         {{kDelay, "Delay length 10 tap1Position 1 tap1Weight 1 feedback -0.99 smoothing 1"}},
         "bus 0, unit 0 (Delay)",
         "feedback -0.99 with length 10: the delay boosts low notes by 31 dB",
         {.bus = 0, .unit = 0, .param = 9},
         {{kDelay, "Delay length 5512 tap1Position 1 tap1Weight 1 feedback -0.99 smoothing 1"}}},
        {"DelayShortNearMinusOneWithTapsHeard",
         {{kDelay, "Delay length 1 tap1Position 1 tap1Weight 1 feedback -0.99 smoothing 0.5"}},
         "bus 0, unit 0 (Delay)",
         "feedback -0.99 with length 1: the delay boosts low notes by",
         {.bus = 0, .unit = 0, .param = 9},
         {{kDelay, "Delay length 1 tap1Position 1 tap1Weight 0 feedback -0.99 smoothing 1"}}},
        // The compressor scales its input by M = 10^(2 level - 2) (threshold mode) or
        // 10^(1 - 2 level) (gain-curve mode).
        {"CompressorThresholdBoost",
         {{kCompressor, "Compressor level 2 attack 0.5 release 0.5"}},
         "bus 8, unit 0 (Compressor)",
         "level 2 in threshold mode: the compressor boosts by 40 dB",
         {.bus = 8, .unit = 0, .param = 0},
         {{kCompressor, "Compressor level 1.5 attack 0.5 release 0.5"}}},
        {"CompressorThresholdSilence",
         {{kCompressor, "Compressor level -1.5 attack 0.5 release 0.5"}},
         "bus 8, unit 0 (Compressor)",
         "level -1.5 in threshold mode: the compressor scales by 1e-05, the song is silent",
         {.bus = 8, .unit = 0, .param = 0},
         {{kCompressor, "Compressor level -1 attack 0.5 release 0.5"}}},
        {"CompressorGainCurveSilence",
         {{kCompressor, "Compressor level 3 attack 0.5 release 0.5 mode 1"}},
         "bus 8, unit 0 (Compressor)",
         "level 3 in gain-curve mode: the compressor scales by 1e-05, the song is silent",
         {.bus = 8, .unit = 0, .param = 0},
         {{kCompressor, "Compressor level 2.5 attack 0.5 release 0.5 mode 1"}}},
    };
    return table;
}

class Combinations : public ::testing::TestWithParam<Combination> {};

TEST(ValueCombinations, TheBaseSongHasNoWarning) {
    EXPECT_EQ(described(warningsOf(kBase)), "");
}

TEST_P(Combinations, WarnsAtTheCauseAndNotForANearNeighbour) {
    const Combination& c = GetParam();
    const std::vector<RangeWarning> warnings = warningsOf(edited(c.warns));
    ASSERT_EQ(warnings.size(), 1u) << described(warnings);
    const RangeWarning& warning = warnings[0];
    EXPECT_EQ(warning.where, c.where);
    EXPECT_EQ(warning.problem.rfind(c.problem, 0), 0u) << warning.problem;
    EXPECT_EQ(warning.place.instrument, c.place.instrument);
    EXPECT_EQ(warning.place.node, c.place.node);
    EXPECT_EQ(warning.place.channel, c.place.channel);
    EXPECT_EQ(warning.place.bus, c.place.bus);
    EXPECT_EQ(warning.place.unit, c.place.unit);
    EXPECT_EQ(warning.place.param, c.place.param);

    EXPECT_EQ(described(warningsOf(edited(c.neighbour))), "");
}

INSTANTIATE_TEST_SUITE_P(ValueCombinations, Combinations, ::testing::ValuesIn(combinations()),
                         [](const ::testing::TestParamInfo<Combination>& info) { return info.param.name; });

// A channel at volume 0 with no send is not rendered at all: that is how a track is muted, and
// it is not warned about.
TEST(ValueCombinations, AMutedChannelIsNotWarnedAbout) {
    EXPECT_EQ(described(warningsOf(edited({{"channel 0 volume 0.5 send 0.3 bus 0", "channel 0 volume 0"}}))), "");
}

// Once a unit of a bus is never run the bus is silent, and what its other units would do is
// not heard: only the silence is warned about.
TEST(ValueCombinations, ASilentBusHidesItsOtherUnits) {
    const std::vector<RangeWarning> warnings = warningsOf(edited(
        {{kDelay, "Delay length 1 tap1Position 1 tap1Weight 1 feedback -0.99 smoothing 1\n  Distortion gain 0 dry 1"}}));
    ASSERT_EQ(warnings.size(), 1u) << described(warnings);
    EXPECT_EQ(warnings[0].where, "bus 0, unit 1 (Distortion)");
}

// The renders agree: the warned songs are silent or reach full scale, the base song neither.
TEST(ValueCombinations, RendersConfirmSilenceAndFullScale) {
    constexpr int kBlocks = 4;
    const Rendered base = rendered(kBase, kBlocks);
    EXPECT_GT(base.peak, 100);
    EXPECT_LT(base.peak, 32767 / 2);
    EXPECT_FALSE(base.wrapped);
    for (const Combination& c : combinations()) {
        std::vector<std::pair<std::string, std::string>> edits = c.warns;
        edits.insert(edits.end(), c.renderOnly.begin(), c.renderOnly.end());
        const Rendered out = rendered(edited(edits), kBlocks);
        if (c.problem.find("silent") != std::string::npos) {
            EXPECT_EQ(out.peak, 0) << c.name;
        } else {
            EXPECT_GE(out.peak, 32767 * 9 / 10) << c.name;
            EXPECT_TRUE(out.wrapped) << c.name;
        }
    }
}

}  // namespace
