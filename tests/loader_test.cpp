// Loading song streams: what an accepted stream becomes, and that every stream breaking a limit
// is refused with its section, the byte offset of the field at fault and a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effects/effect_processes.h"
#include "nodes/node.h"
#include "song/loader.h"
#include "song/stream_writer.h"
#include "tests/support/song_files.h"
#include "stream_fixtures.h"

using namespace stream_fixtures;

namespace {

// Loads `bytes` and, on a refusal, records a failure naming the section, offset and reason; it
// still returns the null song, so the caller decides whether to go on.
SongPtr loadOrFail(const std::vector<uint8_t>& bytes) {
    LoadError error;
    SongPtr song = loadSong(bytes.data(), bytes.size(), error);
    EXPECT_NE(song, nullptr) << "section '" << error.section << "', byte " << error.offset << ": " << error.message;
    return song;
}

// Follows the `next` links from terminal 0; the tests expect this chain to start at a terminal and
// end at the instrument's root.
std::vector<Node*> evalOrder(const Instrument& instrument) {
    std::vector<Node*> order;
    for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) order.push_back(node);
    return order;
}

}  // namespace

TEST(Loader, RichSongLoadsEveryField) {
    const SongDesc desc = richSong();
    SongPtr song = loadOrFail(writeSongStream(desc));
    ASSERT_NE(song, nullptr);

    EXPECT_EQ(song->bpm, 125);
    EXPECT_EQ(song->speed, 4);
    // bpm / speed in integers is 125 / 4 = 31, and 6615000 / (31 * 60) = 6615000 / 1860 = 3556.45,
    // which truncates to 3556.
    EXPECT_EQ(song->samplesPerRow, 3556);  // 6615000 / (31 * 60)

    EXPECT_EQ(song->instrumentCount, 4);
    const Envelope& amp = song->instruments[0].ampEnvelope;
    EXPECT_EQ(amp.state, -1);
    EXPECT_EQ(amp.level, 0.25f);
    // The envelope values are binary fractions (1/256, 1/8192, 0.375), so the float comparisons
    // are exact.
    EXPECT_EQ(amp.attackRate, 1.0f / 256);
    EXPECT_EQ(amp.releaseRate, 1.0f / 8192);
    EXPECT_EQ(amp.sustain, 0.375f);
    for (int i = 0; i < 4; ++i) {
        const Instrument& instrument = song->instruments[i];
        ASSERT_NE(instrument.root, nullptr) << i;
        const std::vector<Node*> order = evalOrder(instrument);
        EXPECT_EQ(order.front()->type, NodeType::Terminal) << i;
        EXPECT_EQ(order.back(), instrument.root) << i;
    }
    EXPECT_EQ(song->instruments[0].root->type, NodeType::Lowpass);
    EXPECT_EQ(song->instruments[3].root->type, NodeType::HighShelf);
    // Slot 4 lies past the count of 4 and is given no tree.
    EXPECT_EQ(song->instruments[4].root, nullptr);
    EXPECT_STREQ(song->instruments[0].name, "<unused>");

    EXPECT_EQ(song->channels[0].volume, 0.8f);
    EXPECT_EQ(song->channels[0].pan, 0.25f);
    EXPECT_EQ(song->channels[2].sendAmount, 0.25f);
    EXPECT_EQ(song->channels[2].sendBus, 1);
    // Bus 8 is the master bus, which a channel may name directly.
    EXPECT_EQ(song->channels[3].sendBus, 8);
    // A channel that the stream leaves unset keeps the send bus -1.
    EXPECT_EQ(song->channels[31].sendBus, -1);

    EXPECT_EQ(song->sendBusCount, 2);
    const EffectUnit* delayUnit = song->buses[0].get();
    ASSERT_NE(delayUnit, nullptr);
    EXPECT_EQ(delayUnit->type, EffectType::Delay);
    EXPECT_EQ(delayUnit->params[0], 44088.0f);
    EXPECT_EQ(delayUnit->params[9], 0.14375f);
    const EffectUnit* second = delayUnit->next.get();
    ASSERT_NE(second, nullptr);
    // Units of a bus are chained: each later unit's input is the buffer its predecessor writes.
    EXPECT_EQ(second->input, delayUnit->output) << "a later unit reads its predecessor's output";
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(song->buses[1]->gain, 0.5f);
    EXPECT_EQ(song->buses[1]->pan, 0.25f);
    // Bus 2 is past the send-bus count of 2, so it stays empty; the master bus (8) is loaded apart
    // from that count.
    EXPECT_EQ(song->buses[2], nullptr);
    EXPECT_EQ(song->buses[8]->type, EffectType::Compressor);
    EXPECT_EQ(song->buses[8]->next->type, EffectType::Distortion);

    EXPECT_EQ(song->patternCount, 2);
    const Pattern& first = song->patterns[0];
    EXPECT_EQ(first.trackCount, 4);
    // Cells are indexed [track][row].
    EXPECT_EQ(first.cells[0][0].note, 48);
    EXPECT_EQ(first.cells[0][0].command, RowCommand::NoteOn);
    EXPECT_EQ(first.cells[0][8].command, RowCommand::Release);
    EXPECT_EQ(first.cells[0][8].param, 0);
    EXPECT_EQ(first.cells[0][16].note, -1) << "note byte 255 is stored as -1";
    EXPECT_EQ(first.cells[0][32].param, 0x48);
    EXPECT_EQ(first.cells[1][4].instrument, 1);
    EXPECT_EQ(first.cells[3][63].command, RowCommand::PanSlideTo);
    EXPECT_EQ(first.cells[3][63].param, 0x3C4);
    // Track 4 is past pattern 0's track count of 4 and keeps the empty note -1.
    EXPECT_EQ(first.cells[4][0].note, -1);
    EXPECT_EQ(song->patterns[1].trackCount, 3);
    EXPECT_EQ(song->patterns[1].cells[1][1].note, 62);

    EXPECT_EQ(song->orderCount, 4);
    EXPECT_EQ(song->orders[1], 1);
    // Order entries past the count stay 0.
    EXPECT_EQ(song->orders[4], 0);
}

TEST(Loader, DemoSongLoads) {
    SongPtr song = loadOrFail(song_files::songStream("demo"));
    ASSERT_NE(song, nullptr);
    for (int i = 0; i < song->instrumentCount; ++i) {
        if (song->instruments[i].root == nullptr) continue;
        EXPECT_EQ(song->instruments[i].terminals[0]->type, NodeType::Terminal) << i;
    }
    EXPECT_NE(song->buses[kMasterBus], nullptr);
}

// Streams the format allows, including its odd corners.
TEST(Loader, AcceptsFormatEdgeCases) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> stream;
        std::function<void(const Song&)> check;
    };
    // Each case builds a stream, loads it (a refusal fails the case) and checks the loaded song.
    const Case cases[] = {
        {"no instruments: channels follow the count",
         [] {
             SongDesc desc = minimalSong();
             desc.instruments.clear();
             desc.channels[7].volume = 0.5f;
             return writeSongStream(desc);
         },
         [](const Song& song) {
             EXPECT_EQ(song.instrumentCount, 0);
             EXPECT_EQ(song.channels[7].volume, 0.5f);
         }},
        {"negative instrument count reads no instrument",
         [] {
             SongDesc desc = minimalSong();
             desc.instruments.clear();
             std::vector<uint8_t> bytes = writeSongStream(desc);
             // Offset 16 holds the instrument count; a negative count is stored as it stands, and
             // the loop that reads instruments reads none.
             putInt32(bytes, 16, -3);
             return bytes;
         },
         [](const Song& song) {
             EXPECT_EQ(song.instrumentCount, -3);
             EXPECT_EQ(song.instruments[0].root, nullptr);
         }},
        {"negative pattern and track counts read nothing",
         [] {
             // `withPatternSection` writes the song with its pattern section replaced by what the
             // lambda writes.
             return withPatternSection(minimalSong(), [](StreamWriter& out) {
                 out.tag("PAT ");
                 out.int32(2);
                 out.int32(-1);  // pattern 0: no tracks
                 out.int32(1);   // pattern 1: one track
                 writeCell(out, note(3, 50, 0));
                 // Byte 255 where a row byte would come ends the current track.
                 out.byte(255);
             });
         },
         [](const Song& song) {
             EXPECT_EQ(song.patterns[0].trackCount, -1);
             EXPECT_EQ(song.patterns[1].cells[0][3].note, 50);
         }},
        {"tempo at its limits: bpm / speed = 637, and bpm = speed",
         [] {
             SongDesc desc = minimalSong();
             // 1274 / 2 = 637, the highest ratio allowed, which gives 6615000 / 38220 = 173
             // samples per row.
             desc.bpm = 1274;
             desc.speed = 2;
             return writeSongStream(desc);
         },
         [](const Song& song) { EXPECT_EQ(song.samplesPerRow, 6615000 / (637 * 60)); }},
        {"sparse rows 32, 0, 16 and a duplicate row",
         [] {
             SongDesc desc = minimalSong();
             // Rows need not ascend; the second record for row 16 changes the command and param of
             // that row but keeps its note 42, so only rows 32, 0 and 16 hold a command.
             desc.patterns[0].tracks = {{note(32, 40, 0), note(0, 41, 0), note(16, 42, 0), commandParam(16, RowCommand::PitchSlideUp, 77)}};
             return writeSongStream(desc);
         },
         [](const Song& song) {
             const PatternCell* track = song.patterns[0].cells[0];
             EXPECT_EQ(track[32].note, 40);
             EXPECT_EQ(track[0].note, 41);
             EXPECT_EQ(track[16].command, RowCommand::PitchSlideUp) << "the later record overwrites what it carries";
             EXPECT_EQ(track[16].param, 77);
             EXPECT_EQ(track[16].note, 42) << "and keeps what it does not carry";
             int stored = 0;
             for (int row = 0; row < kRowsPerPattern; ++row) stored += track[row].command != RowCommand::None ? 1 : 0;
             EXPECT_EQ(stored, 3);
         }},
        {"instrument byte 255 on a retrigger ends the track",
         [] {
             return withPatternSection(minimalSong(), [](StreamWriter& out) {
                 out.tag("PAT ");
                 out.int32(1);
                 out.int32(2);
                 // A retrigger (note byte 255) naming instrument 255 ends track 0, so the next
                 // record already belongs to track 1.
                 writeCell(out, note(5, 255, 255));  // ends track 0: no end byte follows
                 writeCell(out, note(6, 30, 0));      // track 1
                 out.byte(255);
             });
         },
         [](const Song& song) {
             EXPECT_EQ(song.patterns[0].cells[0][5].instrument, 255);
             EXPECT_EQ(song.patterns[0].cells[0][5].note, -1);
             EXPECT_EQ(song.patterns[0].cells[1][6].note, 30);
             EXPECT_EQ(song.patterns[0].cells[0][6].note, -1);
         }},
        {"command byte 255 still reads its param, then ends the track",
         [] {
             return withPatternSection(minimalSong(), [](StreamWriter& out) {
                 out.tag("PAT ");
                 out.int32(1);
                 out.int32(2);
                 // The command byte 255 ends the track only after its 4-byte param has been read.
                 writeCell(out, commandParam(9, RowCommand{255}, 0x01020304));
                 writeCell(out, commandParam(10, RowCommand::PitchSlideDown, 5));  // track 1
                 out.byte(255);
             });
         },
         [](const Song& song) {
             EXPECT_EQ(song.patterns[0].cells[0][9].command, RowCommand{255});
             EXPECT_EQ(song.patterns[0].cells[0][9].param, 0x01020304);
             EXPECT_EQ(song.patterns[0].cells[1][10].param, 5);
         }},
        {"note byte 255 does not end the track; retrigger may name any instrument",
         [] {
             SongDesc desc = minimalSong();
             // With note byte 255 (a retrigger) the instrument byte is not limited to 0..63,
             // unlike a note that plays.
             desc.patterns[0].tracks = {{note(0, 255, 4), note(1, 255, 200), release(2)}};
             return writeSongStream(desc);
         },
         [](const Song& song) {
             const PatternCell* track = song.patterns[0].cells[0];
             EXPECT_EQ(track[0].note, -1);
             EXPECT_EQ(track[0].instrument, 4);
             EXPECT_EQ(track[1].instrument, 200);
             EXPECT_EQ(track[2].command, RowCommand::Release);
         }},
        {"note on an instrument slot past the count (silent slot)",
         [] {
             SongDesc desc = minimalSong();
             // Instrument 63 is within 0..63 but past the count of 1: the song loads, and that
             // slot is silent.
             desc.patterns[0].tracks = {{note(0, 60, 63)}};
             return writeSongStream(desc);
         },
         [](const Song& song) { EXPECT_EQ(song.patterns[0].cells[0][0].instrument, 63); }},
        {"order count 40 fills 40 entries, the rest stay 0",
         [] {
             SongDesc desc = minimalSong();
             desc.orders.assign(40, 63);
             return writeSongStream(desc);
         },
         [](const Song& song) {
             EXPECT_EQ(song.orderCount, 40);
             EXPECT_EQ(song.orders[39], 63);
             EXPECT_EQ(song.orders[40], 0);
             EXPECT_EQ(song.orders[127], 0);
         }},
        {"channel send bus -1 and 8, send-bus count 8, compressor first",
         [] {
             SongDesc desc = minimalSong();
             desc.channels[0].sendBus = 8;
             desc.sendBusCount = 8;
             // A Compressor is allowed when it is the first unit of a chain.
             desc.buses[8] = {effect(EffectType::Compressor), delay()};
             return writeSongStream(desc);
         },
         [](const Song& song) {
             EXPECT_EQ(song.channels[0].sendBus, 8);
             EXPECT_EQ(song.channels[1].sendBus, -1);
             EXPECT_EQ(song.sendBusCount, 8);
         }},
        {"delay lengths 1 and 176400.9, tap positions 0 and above 1",
         [] {
             SongDesc desc = minimalSong();
             desc.buses[0] = {effect(EffectType::Delay, {1, 0, 1, 3.5f, 0, 0, 0, 1, 0})};
             // 176400.9 truncates to 176400, still within 1..176400; a tap position of 3.5 above 1
             // is accepted too.
             desc.buses[1] = {effect(EffectType::Delay, {176400.9f, 1, 1, 0, 0, 0, 0, 0, 0})};
             return writeSongStream(desc);
         },
         [](const Song& song) { EXPECT_EQ(song.buses[0]->params[0], 1.0f); }},
        {"other flag bits carry no meaning",
         [] {
             SongDesc desc = minimalSong();
             // 0xFC sets the six high bits and clears the two low ones; the loaded root still has
             // its single input.
             desc.instruments[0].tree.flags = 0xFC;
             return writeSongStream(desc);
         },
         [](const Song& song) { EXPECT_EQ(song.instruments[0].root->inputCount, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.stream();
        SongPtr song = loadOrFail(bytes);
        if (song) c.check(*song);
    }
}

TEST(Loader, EarlyChannelTagEndsInstrumentList) {
    // Five instruments counted; the fourth record stops after its "DAG " tag.
    SongDesc desc = minimalSong();
    // Three copies of the one instrument are written, then the count at offset 16 is raised to 5.
    desc.instruments.assign(3, desc.instruments[0]);
    std::vector<uint8_t> bytes = writeSongStream(desc);
    putInt32(bytes, 16, 5);
    // A fourth instrument record that has both envelopes but stops right after its "DAG " tag,
    // spliced in front of the channel section: where its tree should begin, the loader finds the
    // "CHAN" tag.
    StreamWriter cut;
    cut.tag("AMP ");
    cut.envelope(Envelope{-1, 0.5f, 0.25f, 0.125f, 0.0625f, 0.75f, 0.375f});
    cut.tag("FILT");
    cut.envelope(Envelope{-1, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.25f});
    cut.tag("DAG ");
    const size_t channels = layoutOf(desc).channels;
    bytes.insert(bytes.begin() + static_cast<long>(channels), cut.bytes().begin(), cut.bytes().end());

    SongPtr song = loadOrFail(bytes);
    ASSERT_NE(song, nullptr);
    // The loader stops reading instruments there without lowering the count it read.
    EXPECT_EQ(song->instrumentCount, 5) << "the count is not corrected";
    EXPECT_NE(song->instruments[2].root, nullptr);
    const Instrument& cutShort = song->instruments[3];
    EXPECT_EQ(cutShort.root, nullptr);
    EXPECT_EQ(cutShort.ampEnvelope.peak, 0.75f);
    EXPECT_EQ(cutShort.filterEnvelope.sustain, 0.25f);
    // The cut instrument's terminal is linked to nothing, since no tree was read.
    EXPECT_EQ(cutShort.terminals[0]->next, nullptr);
    // Slot 4 was never read and keeps its default attack rate of 1/512.
    EXPECT_EQ(song->instruments[4].ampEnvelope.attackRate, 1.0f / 512) << "later slots keep their defaults";
    // The rest of the stream is read as usual after the early end.
    EXPECT_EQ(song->orderCount, 1);
}

// Every refusal: the section, the offset of the field at fault and the reason.
TEST(Loader, RefusesEveryBrokenLimitAtItsByte) {
    struct Expected {
        std::vector<uint8_t> bytes;
        size_t offset;
    };
    struct Case {
        const char* section;
        const char* reason;  // part of the message
        std::function<Expected()> make;
    };
    const SongDesc base = minimalSong();
    const Layout at = layoutOf(base);

    // A stream from `base` changed by `edit`, refused at offset `where(layout of the edited song)`.
    auto edited = [](std::function<void(SongDesc&)> edit, std::function<size_t(const SongDesc&)> where) {
        return [edit, where] {
            SongDesc desc = minimalSong();
            edit(desc);
            return Expected{writeSongStream(desc), where(desc)};
        };
    };
    // Overwrites the int32 at `offset` in the minimal stream; the refusal is expected at that same
    // byte, e.g. `patched(16, 65)` sets the instrument count.
    auto patched = [&](size_t offset, int32_t value) {
        return [&base, offset, value] {
            std::vector<uint8_t> bytes = writeSongStream(base);
            putInt32(bytes, offset, value);
            return Expected{bytes, offset};
        };
    };
    // Puts `root` in place of instrument 0's tree; `faultFromTree` counts from where that tree
    // begins.
    auto withTree = [&](NodeDesc root, size_t faultFromTree) {
        return edited([root](SongDesc& d) { d.instruments[0].tree = root; },
                      [faultFromTree](const SongDesc& d) { return treeOffset(d, 0) + faultFromTree; });
    };
    // Fills the master bus with `units`; the fault lies past the "SFX " tag and count (8 bytes)
    // and the eight send-bus records of 5 bytes each.
    auto withMaster = [](std::vector<UnitDesc> units, size_t faultInChain) {
        return [units, faultInChain] {
            SongDesc desc = minimalSong();
            desc.buses[8] = units;
            return Expected{writeSongStream(desc), layoutOf(desc).buses + 8 + 8 * 5 + faultInChain};
        };
    };
    // A unit record is a 4-byte tag, a type byte, 8 more bytes and 16 float params: 4 + 1 + 8 + 64
    // = 77 bytes, so param k lies at 13 + 4 * k.
    auto withDelay = [&](std::initializer_list<float> params, int faultParam) {
        return withMaster({effect(EffectType::Delay, params)}, 4 + 1 + 8 + 4 * faultParam);
    };
    auto withPatterns = [&](std::function<void(StreamWriter&)> write, size_t faultFromPatterns) {
        return [&base, &at, write, faultFromPatterns] {
            return Expected{withPatternSection(base, write), at.patterns + faultFromPatterns};
        };
    };
    // One pattern with one track ended by 255; its first record starts at 12, after the tag, the
    // pattern count and the track count.
    auto oneTrack = [](std::vector<CellDesc> cells) {
        return [cells](StreamWriter& out) {
            out.tag("PAT ");
            out.int32(1);
            out.int32(1);
            for (const CellDesc& cell : cells) writeCell(out, cell);
            out.byte(255);
        };
    };
    // A sine under 256 Saturators is 257 nodes, one more than allowed; node records take 66 bytes,
    // so the 257th starts at 256 * 66.
    NodeDesc deepChain = sine();
    for (int i = 0; i < 256; ++i) deepChain = processor(NodeType::Saturator, {0.5f}, deepChain);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Offsets read from these cases: bpm is at 4 and speed at 8; a Noise frequency is the first
    // param after the type and flag bytes (offset 2); a release record takes 2 bytes and a note
    // record 4, with its instrument byte at 3; a second unit is refused at 77 + 4, past the first
    // unit and its own tag; a 17th unit is refused at 16 * 77, at the start of its record.
    const Case cases[] = {
        {"SYNP", "stream ends", [] { return Expected{{}, 0}; }},
        {"SYNP", "speed 0 is below 1", edited([](SongDesc& d) { d.speed = 0; }, [](const SongDesc&) { return 8; })},
        {"SYNP", "speed -4 is below 1", edited([](SongDesc& d) { d.speed = -4; }, [](const SongDesc&) { return 8; })},
        {"SYNP", "bpm 3 is below speed 4", edited([](SongDesc& d) { d.bpm = 3; }, [](const SongDesc&) { return 4; })},
        {"SYNP", "bpm / speed = 638 is above 637",
         edited([](SongDesc& d) { d.bpm = 638; d.speed = 1; }, [](const SongDesc&) { return 4; })},
        {"INST", "instrument count 65 is above 64", patched(16, 65)},
        {"INST", "node type 0 is outside 1..40", withTree(NodeDesc{NodeType{0}, 0, {}, {}}, 0)},
        {"INST", "node type 41 is outside 1..40",
         withTree(processor(NodeType::Lowpass, {0.2f, 0.5f, 1, 0, 1}, sine(),
                        processor(NodeType::SampleHold, {1, 4}, NodeDesc{NodeType{41}, 0, {}, {}})),
                  66 + 26 + 66)},
        {"INST", "node type 6 has no behaviour", withTree(processor(NodeType::Adsr, {1, 1, 1}, generator(NodeType{6})), 66)},
        {"INST", "node type 12 has no behaviour", withTree(lfo(NodeType{12}, 1, 1, 0), 0)},
        {"INST", "node type 37 has no behaviour", withTree(processor(NodeType{37}, {}, sine()), 0)},
        {"INST", "Add node needs subtrees for both inputs",
         withTree(NodeDesc{NodeType::Add, 1, {}, {sine()}}, 1)},
        {"INST", "Max node needs subtrees for both inputs",
         withTree(NodeDesc{NodeType::Max, 2, {}, {sine()}}, 1)},
        {"INST", "Waveshaper node needs an input subtree", withTree(NodeDesc{NodeType::Waveshaper, 0, params16({1}), {}}, 1)},
        {"INST", "Notch node needs an input subtree", withTree(NodeDesc{NodeType::Notch, 2, params16({1}), {sine()}}, 1)},
        {"INST", "Pluck node needs an input subtree", withTree(NodeDesc{NodeType::Pluck, 0, params16({}), {}}, 1)},
        {"INST", "Noise frequency", withTree(generator(NodeType::Noise, 1e30f), 2)},
        {"INST", "Noise phase nan is not finite", withTree(generator(NodeType::Noise, 3, 0, 0, 1, nan, 0), 2 + 20)},
        {"INST", "more than 256 nodes", withTree(deepChain, 256 * 66)},
        {"CHAN", "channel 5: send bus 9 is outside -1..8", patched(at.channels + 4 + 5 * 16 + 12, 9)},
        {"CHAN", "channel 0: send bus -2 is outside -1..8", patched(at.channels + 4 + 12, -2)},
        {"SFX ", "send-bus count 9 is outside 0..8", patched(at.buses + 4, 9)},
        {"SFX ", "send-bus count -1 is outside 0..8", patched(at.buses + 4, -1)},
        {"SFX ", "bus 8: effect type 18 is outside 0..17", withMaster({effect(EffectType{18})}, 4)},
        {"SFX ", "bus 8: effect type 2 has no effect", withMaster({effect(EffectType{2})}, 4)},
        {"SFX ", "bus 8: effect type 0 has no effect", withMaster({effect(EffectType{0})}, 4)},
        {"SFX ", "bus 8: a Compressor must be the first unit",
         withMaster({effect(EffectType::Distortion), effect(EffectType::Compressor)}, 77 + 4)},
        {"SFX ", "the master bus (bus 8) has no unit", withMaster({}, 4)},
        {"SFX ", "more than 16 units", withMaster(std::vector<UnitDesc>(17, effect(EffectType::Distortion)), 16 * 77)},
        {"SFX ", "Delay length 0.99", withDelay({0.99f, 1, 1}, 0)},
        {"SFX ", "Delay length 176401 truncates outside 1..176400", withDelay({176401, 1, 1}, 0)},
        {"SFX ", "Delay length nan", withDelay({nan, 1, 1}, 0)},
        {"SFX ", "Delay length -inf", withDelay({-inf, 1, 1}, 0)},
        {"SFX ", "Delay tap 2 position -0.25 is negative", withDelay({100, 1, 1, -0.25f, 0}, 3)},
        {"SFX ", "Delay tap 4 position inf is negative or not finite", withDelay({100, 1, 1, 0, 0, 0, 0, inf}, 7)},
        {"SFX ", "Delay tap 3 position nan", withDelay({100, 1, 1, 0, 0, nan}, 5)},
        {"SFX ", "Delay tap 1 position 1e+30 reaches beyond", withDelay({100, 1e30f, 1}, 1)},
        {"PAT ", "pattern count 65 is above 64", patched(at.patterns + 4, 65)},
        {"PAT ", "pattern 0: track count 33 is above 32", patched(at.patterns + 8, 33)},
        {"PAT ", "pattern 0, track 0: row byte 70 is outside 0..63", withPatterns(oneTrack({release(70)}), 12)},
        {"PAT ", "row byte 64 is outside 0..63",
         withPatterns(oneTrack({release(0), note(1, 2, 0), release(64)}), 12 + 2 + 4)},
        {"PAT ", "row byte 254 is outside 0..63", withPatterns(oneTrack({release(254)}), 12)},
        {"PAT ", "row 3: note instrument 64 is outside 0..63", withPatterns(oneTrack({note(3, 60, 64)}), 12 + 3)},
        {"PAT ", "row 3: note instrument 255 is outside 0..63", withPatterns(oneTrack({note(3, 0, 255)}), 12 + 3)},
        {"PORD", "order count 0 is outside 1..128", patched(at.orders + 4, 0)},
        {"PORD", "order count -1 is outside 1..128", patched(at.orders + 4, -1)},
        {"PORD", "order count 129 is outside 1..128",
         edited([](SongDesc& d) { d.orders.assign(129, 0); }, [](const SongDesc& d) { return layoutOf(d).orders + 4; })},
        {"PORD", "order entry 2: pattern 64 is outside 0..63",
         edited([](SongDesc& d) { d.orders = {0, 0, 64}; }, [](const SongDesc& d) { return layoutOf(d).orders + 16; })},
        {"PORD", "order entry 0: pattern -1 is outside 0..63",
         edited([](SongDesc& d) { d.orders = {-1}; }, [](const SongDesc& d) { return layoutOf(d).orders + 8; })},
        {"PORD", "3 bytes follow the order list",
         [&at, &base] {
             // A stream that is valid in itself but followed by three more bytes is refused at its
             // proper end.
             std::vector<uint8_t> bytes = writeSongStream(base);
             bytes.insert(bytes.end(), {0, 0, 0});
             return Expected{bytes, at.end};
         }},
    };
    // Every case must be refused with the section, the exact offset and a reason containing the
    // expected text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Expected expected = c.make();
        LoadError error;
        SongPtr song = loadSong(expected.bytes.data(), expected.bytes.size(), error);
        EXPECT_EQ(song, nullptr);
        EXPECT_EQ(error.section, c.section);
        EXPECT_EQ(error.offset, expected.offset);
        EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
    }
}

// A stream cut anywhere is refused, at or before the cut, without reading past it.
// Every tag is checked where the format places it, so that a damaged stream or another kind
// of file is named as such instead of being read as numbers.
TEST(Loader, RefusesAWrongTagAtItsByte) {
    const SongDesc song = richSong();
    const Layout at = layoutOf(song);
    // `at.buses + 8` skips the "SFX " tag and the send-bus count.
    const size_t firstUnit = at.buses + 8;  // bus 0's first record
    struct Case {
        size_t offset;
        const char* bytes;  // four bytes written there
        const char* section;
        const char* message;
    };
    // Inside an instrument, "AMP " follows the 4-byte tag and 4-byte count at 8; an envelope takes
    // 28 bytes (7 fields of 4), so "FILT" comes at 8 + 32 = 40 and "DAG " at 40 + 32 = 72. A byte
    // that cannot be printed is shown escaped, as \x01.
    const Case cases[] = {
        {0, "RIFF", "SYNP", "not a song stream: it starts with 'RIFF', not 'SYNP'"},
        {0, "synp", "SYNP", "not a song stream: it starts with 'synp', not 'SYNP'"},
        {at.instruments, "INS\x01", "INST", "expected the tag 'INST', found 'INS\\x01'"},
        {at.instruments + 8, "AMP_", "INST", "expected the tag 'AMP ', found 'AMP_'"},
        {at.instruments + 40, "FILS", "INST", "expected the tag 'FILT', found 'FILS'"},
        {at.instruments + 72, "DAG?", "INST", "expected the tag 'DAG ', found 'DAG?'"},
        {at.channels, "CHAM", "CHAN", "expected the tag 'CHAN', found 'CHAM'"},
        {at.buses, "SFX_", "SFX ", "expected the tag 'SFX ', found 'SFX_'"},
        {firstUnit, "FILX", "SFX ", "expected the tag 'FILT', found 'FILX'"},
        {at.patterns, "PATS", "PAT ", "expected the tag 'PAT ', found 'PATS'"},
        {at.orders, "PORT", "PORD", "expected the tag 'PORD', found 'PORT'"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = writeSongStream(song);
        std::memcpy(bytes.data() + c.offset, c.bytes, 4);
        LoadError error;
        EXPECT_EQ(loadSong(bytes.data(), bytes.size(), error), nullptr) << c.message;
        EXPECT_EQ(error.section, c.section) << c.message;
        EXPECT_EQ(error.offset, c.offset) << c.message;
        EXPECT_EQ(error.message, c.message);
    }
}

// A short stream cannot make the loader take more than the memory budget: sixteen units on
// every bus would take about 600 MiB.
TEST(Loader, RefusesASongOverTheMemoryBudget) {
    SongDesc desc = minimalSong();
    // Sixteen Distortion units on each of the nine buses: 144 records of 77 bytes, about 11 KB of
    // stream.
    for (auto& bus : desc.buses) bus.assign(16, effect(EffectType::Distortion, {0.5f}));
    const std::vector<uint8_t> stream = writeSongStream(desc);
    EXPECT_LT(stream.size(), 12000u);
    LoadError error;
    EXPECT_EQ(loadSong(stream.data(), stream.size(), error), nullptr);
    EXPECT_EQ(error.section, "SFX ");
    EXPECT_NE(error.message.find("MiB of memory so far, above the 256 MiB a song may take"), std::string::npos)
        << error.message;
    // The budget is checked as units are built, so the refusal comes at a later bus, once the
    // memory taken so far goes past 256 MiB.
    EXPECT_GT(error.place.bus, 2) << "the first buses fit";

    // Within the budget, the song says what it takes, its sine's memo by voice time included.
    desc.buses = {};
    desc.buses[kMasterBus] = {effect(EffectType::Distortion, {0.5f})};
    const std::vector<uint8_t> small = writeSongStream(desc);
    SongPtr song = loadSong(small.data(), small.size());
    ASSERT_TRUE(song);
    // It takes recordings of its notes: a tree of the note phase and the sine, without slot state.
    ASSERT_TRUE(song->instruments[0].recordings);
    // The total is the song itself, the terminal nodes of every instrument slot, the sine node,
    // its value memo, one effect unit and the note recordings.
    EXPECT_EQ(songMemoryBytes(*song), sizeof(Song) + kMaxInstruments * kTerminalCount * sizeof(Node) +
                                          nodeMemoryBytes(NodeType::Sine) + kValueMemoBytes + kEffectUnitBytes +
                                          noteRecordingsBytes(0, 2));
}

TEST(Loader, RefusesEveryPrefixOfAValidStream) {
    const std::vector<uint8_t> full = writeSongStream(richSong());
    ASSERT_NE(loadSong(full.data(), full.size()), nullptr);
    for (size_t length = 0; length < full.size(); ++length) {
        // A heap copy of exactly `length` bytes, so the sanitizer sees any read past the end.
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(length));
        // Asks for the capacity to equal the length, so that the sanitizer sees any read past the
        // prefix's end.
        prefix.shrink_to_fit();
        LoadError error;
        SongPtr song = loadSong(prefix.data(), prefix.size(), error);
        ASSERT_EQ(song, nullptr) << "prefix of " << length << " bytes";
        // The refusal's offset may not lie past the cut.
        EXPECT_LE(error.offset, length) << length;
        EXPECT_NE(error.message.find("stream ends"), std::string::npos) << length << ": " << error.message;
    }
}

TEST(Loader, NullDataIsAnEmptyStream) {
    LoadError error;
    // A null pointer with a nonzero size is read as an empty stream and refused at offset 0, in
    // the first section.
    EXPECT_EQ(loadSong(nullptr, 100, error), nullptr);
    EXPECT_EQ(error.offset, 0u);
    EXPECT_EQ(error.section, "SYNP");
}
