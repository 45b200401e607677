// The song text: the round trip through text for every song of the project and for streams that
// only a hand-written stream can hold, and the compiler's errors on a table of broken texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sequencer/block_renderer.h"
#include "song/loader.h"
#include "tests/support/song_files.h"
#include "songtext/song_text.h"
#include "songtext/text_lines.h"
#include "songtext/text_words.h"
#include "tests/stream_fixtures.h"

namespace {

using namespace stream_fixtures;

// The first byte where two streams differ, or -1.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Compares only over the shorter length. A stream that is a prefix of the other is handled
    // after the loop.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    // When every shared byte matches but the sizes differ, the shorter size is the first
    // difference: sizes 10 and 12 give 10.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// Loads a stream and turns the song back into text. A refused stream fails the current test with
// the loader's message and gives an empty string.
std::string decompileStream(const std::vector<uint8_t>& stream) {
    LoadError error;
    SongPtr song = loadSong(stream.data(), stream.size(), error);
    EXPECT_TRUE(song) << error.message;
    return song ? decompileSong(*song) : std::string();
}

// Compiles under the name song.txt. On failure it reports the error with the full text, and the
// stream it returns is empty, as the error tests require.
std::vector<uint8_t> compile(const std::string& text) {
    std::vector<uint8_t> stream;
    TextError error;
    EXPECT_TRUE(compileSongText(text, "song.txt", stream, error)) << error.describe() << "\n" << text;
    return stream;
}

// The first frames of a stream as the player renders them.
std::vector<int16_t> render(const std::vector<uint8_t>& stream, int32_t frames) {
    // A refused stream is not reported here: its buffer stays all zeros, so a comparison of two
    // renders still separates a refused stream from one that plays.
    SongPtr song = loadSong(stream.data(), stream.size());
    std::vector<int16_t> pcm(2 * static_cast<size_t>(frames));
    // Renders all frames in one call, starting from the state the loader left.
    if (song) renderBlock(*song, pcm.data(), frames);
    return pcm;
}

// Each project song must go from stream to text to stream with no byte changed. This also shows
// that the project's streams are already in the compiler's canonical layout.
TEST(SongText, ProjectSongsRoundTripToTheSameBytes) {
    for (const char* name : {"quenvale", "demo", "short", "tour", "engine", "engine_steady", "dense"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = song_files::songStream(name);
        // An empty stream ends this song's case and names the path that was read.
        ASSERT_FALSE(stream.empty()) << song_files::songPath(name);
        const std::string text = decompileStream(stream);
        const std::vector<uint8_t> compiled = compile(text);
        EXPECT_EQ(firstDifference(compiled, stream), -1)
            << "sizes " << compiled.size() << " and " << stream.size() << "\n" << text;
    }
}

// Streams that a writer of canonical streams never makes. Each must come back through text as
// the same song: the same text when decompiled again (every loaded field is in it), the same
// sound, and from then on the same bytes.
TEST(SongText, HandWrittenStreamsRoundTripToTheSameSong) {
    // memcpy sets exact bits, including a nonzero payload, which no float literal can spell.
    const float nanWithPayload = [] {
        const uint32_t bits = 0x7FC01234u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }();
    // Each case differs from richSong only in the fields its edit touches, then goes through the
    // normal stream writer.
    auto song = [](auto edit) {
        SongDesc desc = richSong();
        edit(desc);
        return writeSongStream(desc);
    };
    // Swaps the rich song's pattern section for hand-written bytes: the PAT tag, two patterns, and
    // pattern 0's two tracks written by the callback.
    auto patterns = [](auto writeTracks) {
        return withPatternSection(richSong(), [&](StreamWriter& out) {
            out.tag("PAT ");
            out.int32(2);
            out.int32(2);  // pattern 0: two tracks
            writeTracks(out);
            out.int32(-3);  // pattern 1: a negative track count means none
        });
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    const Case cases[] = {
        {"the rich song: stored Adsr rates of 0, a unipolar LFO, every group", writeSongStream(richSong())},
        {"stored values that loading replaces", song([](SongDesc& d) {
             d.instruments[0].tree.children[0].block[4] = 1234.5f;  // a Sine's frequency
             d.instruments[1].tree.block[13] = -7.0f;               // an Adsr's attack rate
         })},
        {"odd floats: -0, a NaN with a payload, infinity, the smallest subnormal", song([&](SongDesc& d) {
             // Negative zero and the smallest subnormal only come back if the text keeps every bit
             // of the float.
             d.channels[5] = {-0.0f, std::numeric_limits<float>::denorm_min(), 0.0f, -1};
             d.instruments[2].amp.sustain = nanWithPayload;
             d.instruments[2].filter.peak = std::numeric_limits<float>::infinity();
             // A nonzero stored envelope state must come back as loaded, though fresh songs use
             // -1.
             d.instruments[0].amp.state = 3;
         })},
        {"unnamed parameters and a SqrtSine's stored frequency", song([](SongDesc& d) {
             d.instruments[3].tree.block[9] = 0.25f;  // a HighShelf's unused slot
             d.buses[0][0].params[14] = 3.0f;        // a Delay's unused slot
         })},
        {"the instrument list ends early, with a larger count", song([](SongDesc& d) {
             d.instruments[3].hasTree = false;
             d.instruments[3].amp.peak = 0.5f;
             // The count of 9 is larger than the number of instruments the list actually holds.
             d.instrumentCount = 9;
         })},
        {"sparse and duplicate rows: later records keep what they do not carry", patterns([](StreamWriter& out) {
             // Rows are out of order and rows 3 and 40 each appear twice. A later record changes
             // only the fields it carries.
             writeCell(out, commandParam(40, RowCommand::VolumeSlideUp, 0x155));
             writeCell(out, note(3, 30, 1));
             writeCell(out, note(40, 12, 2));                                 // keeps the slide's param
             writeCell(out, commandParam(3, RowCommand::PitchSlideDown, 0x7FFFF));  // keeps the note
             writeCell(out, release(3));
             writeCell(out, commandParam(9, RowCommand{9}, -5));  // an unknown command keeps its param
             writeCell(out, commandParam(10, RowCommand::None, 0));
             // A lone 255 byte ends track 0, so the cells after it belong to track 1.
             out.byte(255);
             writeCell(out, note(20, 255, 0));  // a retrigger
             // Row 63 is the last row, and note 254 is the highest note, B-25.
             writeCell(out, note(63, 254, 3));
             writeCell(out, note(8, 255, 255));  // instrument 255 ends the track, before row 63
         })},
        {"a command 255 ends a track after its parameter", patterns([](StreamWriter& out) {
             // Track 0 holds one note, then a command numbered 255 that ends the track once its
             // parameter 77 has been read.
             writeCell(out, note(0, 0, 0));
             writeCell(out, commandParam(1, RowCommand{255}, 77));
             out.byte(255);  // track 1: empty
         })},
        {"orders naming patterns that do not exist", song([](SongDesc& d) { d.orders = {1, 63, 63, 0, 2}; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = decompileStream(c.stream);
        ASSERT_FALSE(text.empty());
        const std::vector<uint8_t> compiled = compile(text);
        // If the text is the same after a second pass, no loaded field was lost or altered on the
        // way through text.
        EXPECT_EQ(decompileStream(compiled), text);
        // The first 4000 frames must be equal, so the song sounds the same even where its bytes
        // differ.
        EXPECT_EQ(render(compiled, 4000), render(c.stream, 4000));
        // From the canonical stream onward, one more text round trip changes no byte.
        EXPECT_EQ(firstDifference(compile(decompileStream(compiled)), compiled), -1) << "canonical form is stable";
    }
}

TEST(SongText, ReadsTheDocumentedForms) {
    // The text covers comments at line start and at line end, times in ms, rows, seconds and bare
    // samples, a nested input B, a stacked cell, off, a bare retrig, and an order with repeat and
    // @ forms.
    const std::string text =
        "# a comment line\n"
        "bpm 120   # tempo\n"
        "speed 4\n"
        "instrument lead\n"
        "  amp attack 10ms decay 1rows release 0.5s peak 1 sustain 0.5\n"
        "  Adsr attack 5ms decay 2rows release 100 peak 1 sustain 0.25\n"
        "    Sine octave -1 amplitude 0.5\n"
        "      B LfoSine rate 5 phase 0.5 amplitude 0.1 unipolar\n"
        "bus master\n"
        "  Distortion dry 1\n"
        "pattern a tracks 2\n"
        "  00 | C-5 lead | stack A-4 lead pitchUp 7/4\n"
        "  08 | off      |\n"
        "  09 | .        | retrig\n"
        "order a*2 @3\n";
    SongDesc want;
    InstrumentDesc lead;
    // The amp envelope stores per-sample rates. 10ms is 441 samples, giving a rate of 1/441. One
    // row at bpm 120 and speed 4 is 3675 samples, as in the tempo test. 0.5s is 22050 samples.
    lead.amp = Envelope{-1, 1.0f, static_cast<float>(1.0 / 441.0), static_cast<float>(1.0 / 3675.0),
                        static_cast<float>(1.0 / 22050.0), 1.0f, 0.5f};
    // The Adsr node stores lengths in samples, not rates: 5ms becomes 220.5, 2rows becomes 7350,
    // and the bare 100 stays 100.
    lead.tree = adsr(220.5f, 7350, 100, 1, 0.25f,
                     modulated(generator(NodeType::Sine, -1, 0, 0, 0.5f), lfo(NodeType::LfoSine, 0.1f, 5, 100.5f)));
    want.instruments = {lead};
    want.buses[kMasterBus] = {effect(EffectType::Distortion, {1})};
    PatternDesc a;
    // Note 3 is C-5 and note 0 is A-4, both on instrument 0, lead. pitchUp 7/4 gives amount 7 over
    // 4 rows, and the lone retrig falls on row 9.
    a.tracks = {{note(0, 3, 0), release(8)}, {note(0, 0, 0), command(0, RowCommand::PitchSlideUp, 7, 4), retrigger(9)}};
    want.patterns = {a};
    // a*2 repeats pattern a twice, and @3 names pattern index 3 directly, though only one pattern
    // is defined.
    want.orders = {0, 0, 3};
    EXPECT_EQ(firstDifference(compile(text), writeSongStream(want)), -1);

    // The same with a byte-order mark, carriage returns and tabs, as other editors save it.
    std::string edited = "\xEF\xBB\xBF";
    // Each LF becomes CR LF, and the first space after each line break becomes a tab. Indented
    // lines therefore start with a tab and then spaces, and must still nest the same way.
    for (const char c : text) {
        if (c == '\n') edited += "\r\n";
        else if (c == ' ') edited += (edited.back() == '\n' ? "\t" : " ");
        else edited += c;
    }
    EXPECT_EQ(firstDifference(compile(edited), writeSongStream(want)), -1);
}

// The example of the format's documentation compiles, and comes back through text unchanged.
TEST(SongText, TheDocumentedExampleCompiles) {
    const std::string doc = tool_files::readText(TRELLIS_DOCS_DIR "/song-format.md");
    // The example runs from just after the first ``` followed by a newline up to the next ```.
    const size_t start = doc.find("```\n");
    ASSERT_NE(start, std::string::npos);
    const size_t end = doc.find("```", start + 4);
    const std::string example = doc.substr(start + 4, end - start - 4);
    const std::vector<uint8_t> stream = compile(example);
    ASSERT_FALSE(stream.empty());
    // Only bytes are compared, so the documented text may be written in any accepted form.
    EXPECT_EQ(firstDifference(compile(decompileStream(stream)), stream), -1);
}

// Notes count semitones up from note 0, A-4: 3 is C-5, 14 is B-5, and 254, the highest, is B-25.
TEST(SongText, NoteNamesCountSemitonesFromA4) {
    using songtext::noteName;
    using songtext::parseNoteName;
    EXPECT_EQ(noteName(0), "A-4");
    EXPECT_EQ(noteName(3), "C-5");
    EXPECT_EQ(noteName(14), "B-5");
    EXPECT_EQ(noteName(254), "B-25");
    // Every valid note must parse back from its own name.
    for (int note = 0; note <= 254; ++note) EXPECT_EQ(parseNoteName(noteName(note)), note) << note;
    // Each string is refused: G#4 is one semitone below A-4, C-26 is past the highest note, and
    // the others have trailing text, an unknown or lowercase letter, no dash, or no octave.
    for (const char* text : {"G#4", "C-0", "B-25x", "C-26", "H-5", "c-5", "C5", "C-"}) {
        EXPECT_EQ(parseNoteName(text), -1) << text;
    }
}

// Values that compile and load but will not sound as music are warned about at their place.
TEST(SongText, WarnsAboutValuesOutsideTheirRange) {
    // The text compiles, but several lines hold a value outside the range where it sounds as
    // music. These must come back as warnings, not errors.
    const std::string text =
        "instrument lead\n"
        "  amp peak nan sustain 0.5\n"
        "  Lowpass cutoff 0.2 resonance 1e30\n"
        "    Adsr attack -5 decay 100 release 100 peak 1\n"
        "      Sine amplitude 0.5\n"
        "channel 0 volume 0.5 send 1.5 bus 0\n"
        "sendBuses 1\n"
        "bus 0\n"
        "  Delay length 100 tap1Position 1 tap1Weight 0.5 feedback -1 smoothing 1\n"
        "bus master\n"
        "  Distortion dry 1\n"
        "pattern a tracks 1\n"
        "  00 | C-5 lead\n"
        "order a\n";
    std::vector<uint8_t> stream;
    TextError error;
    std::vector<TextError> warnings;
    ASSERT_TRUE(compileSongText(text, "odd.txt", stream, error, nullptr, &warnings)) << error.describe();
    std::vector<std::string> got;
    for (const TextError& warning : warnings) got.push_back(warning.describe());
    // Each warning gives the value's column, quotes the value in printed form (1e30 shows as
    // 1e+30), and names its place: instrument and node index with type, channel, or bus and unit.
    const std::vector<std::string> want = {
        "odd.txt:1:12: warning: peak nan is outside 0..4 (instrument 0, amp envelope)",
        "odd.txt:3:32: warning: resonance 1e+30 is outside 0.05..10 (instrument 0, node 0 (Lowpass))",
        "odd.txt:4:17: warning: attack -5 is outside 1..2.646e+06 (instrument 0, node 1 (Adsr))",
        "odd.txt:6:9: warning: send 1.5 is outside 0..1 (channel 0)",
        "odd.txt:9:59: warning: feedback -1 is outside -0.999..0.999 (bus 0, unit 0 (Delay))",
    };
    // The whole list is compared, so a missing warning, an extra one or a change of order fails.
    EXPECT_EQ(got, want);
}

// Every error names the line and column of the fault and says what was expected.
TEST(SongText, ErrorsNameTheirPlace) {
    const std::string head = "bpm 120\nspeed 4\ninstrument lead\n  Sine amplitude 0.5\nbus master\n  Distortion dry 1\n";
    struct Case {
        std::string text;
        const char* where;  // "line:column"
        const char* message;
    };
    // Line and column are 1-based and point at the word at fault: 'bpm fast' fails at 1:5, where
    // 'fast' begins.
    const Case cases[] = {
        {"bpm fast\n", "1:5", "expected bpm (a whole number), found 'fast'"},
        {"tempo 120\n", "1:1", "unknown statement 'tempo'"},
        {"  Sine\n", "1:3", "belongs to no instrument"},
        {"instrument x\n  Sine amplitude\n", "2:8", "expected a value after 'amplitude'"},
        {"instrument x\n  Sine cutoff 3\n", "2:8", "unknown parameter 'cutoff' of a Sine; expected octave"},
        {"instrument x\n  Sine frequency 3\n", "2:8", "'frequency' of a Sine is derived"},
        {"instrument x\n  Lowpass p0 3\n", "2:11", "write 'cutoff'"},
        {"instrument x\n  Saw\n  Sine\n", "3:3", "already has a tree"},
        {"instrument x\n  Add\n    Sine\n", "2:3", "a Add needs two inputs"},
        {"instrument x\n  Lowpass cutoff 1\n", "2:3", "needs an input A"},
        {"instrument x\n  Sine\n    A Saw\n    A Saw\n", "4:7", "input A of the Sine at line 2 is already fed"},
        {"instrument x\n  Sinus\n", "2:3", "unknown node type or instrument key 'Sinus'"},
        {"instrument x\n  amp attack 5 years\n", "2:16", "expected a value after 'years'"},
        {"instrument x\n  amp hold 5\n", "2:7", "unknown envelope key 'hold'"},
        {"instrument C-5\n", "1:12", "reads as a note"},
        {"instrument x\n  LfoSine phase 1.5\n", "2:17", "bipolar LFO's phase is at most 1"},
        {"instrument x\n  Sine\ninstrument x\n", "3:12", "already defined at line 1"},
        {head + "pattern a tracks 1\n  00 | C-5 lead | D-5 lead\n", "8:17", "more cells than the pattern's 1 tracks"},
        {head + "pattern a tracks 1\n  00 | C-5 bass\n", "8:12", "unknown instrument 'bass'"},
        {head + "pattern a tracks 1\n  00 | C-5\n", "8:8", "expected an instrument after the note 'C-5'"},
        {head + "pattern a tracks 1\n  00 | pitchUp 16/2\n", "8:16", "the amount 16 is outside 0..15"},
        {head + "pattern a tracks 1\n  00 | pitchUp 3/64\n", "8:18", "the length in rows 64 is outside 0..63"},
        {head + "pattern a tracks 1\n  00 | jump 3\n", "8:8", "found 'jump'"},
        {head + "pattern a tracks 1\n  00 | F#3 lead\n", "8:8", "the note 'F#3' is outside A-4..B-25"},
        {head + "pattern a tracks 1\n  64 | off\n", "8:3", "a row number 64 is outside 0..63"},
        {head + "pattern a tracks 1\n  01 | off\n  1 | off\n", "9:3", "row 1 is already written at line 8"},
        {head + "pattern a tracks 1\n  01 off\n", "8:6", "expected '|' before a cell"},
        {head + "pattern a tracks 1\n  00 | cmd 1\n", "8:12", "command 1 is a note"},
        {head + "pattern a tracks 1\n  00 | stack retrig @255 off\n", "8:26", "nothing can follow a record that ends"},
        {head + "pattern a tracks 1\n  00 | C-5 lead vol 3/0\n", "8:17", "a cell plays one command, and 'vol' would replace"},
        {head + "order b\n", "7:7", "unknown pattern 'b'"},
        {head + "channel 32 volume 1\n", "7:9", "the channel number 32 is outside 0..31"},
        {head + "channel 3 loudness 1\n", "7:11", "unknown channel key 'loudness'"},
        {head + "bus master\n  Delay\n", "7:5", "bus master is already defined at line 5"},
        {head + "bus 2\n  Reverb\n", "8:3", "unknown effect 'Reverb'"},
        // Limits are the loader's, reported where the text gives the value.
        {head + "bus 1\n  Delay length 0\n", "8:16", "the song would be refused: bus 1: Delay length 0 truncates"},
        {head + "channel 1 bus 9\n", "7:9", "the song would be refused: channel 1: send bus 9 is outside -1..8"},
        {head + "sendBuses 9\n", "7:11", "send-bus count 9 is outside 0..8"},
        {"bpm 3\nspeed 4\n", "1:5", "bpm 3 is below speed 4"},
        {"bpm 120\ninstrument x\n  Noise octave 1e30\n", "3:16", "Noise frequency from octave 1e+30"},
        {"bpm 120\n", "2:1", "the master bus (bus 8) has no unit"},
        {head + "pattern a tracks 1\n", "8:1", "order count 0 is outside 1..128"},
        // A tempo whose rows would last no sample is refused with its range, and so is a time in
        // rows at such a tempo (a time in other units needs no tempo at all).
        {"bpm 1073741824\nspeed 1\ninstrument a\n  amp attack 5ms\n  Saw\n", "1:5", "bpm / speed = 1073741824 is above 637"},
        {"bpm 1073741824\nspeed 1\ninstrument a\n  amp attack 2rows\n", "4:14",
         "a time in rows needs a tempo the song can play: bpm 1073741824 and speed 1 are outside"},
        {"speed 0\nbpm 4\ninstrument a\n  Adsr decay 1rows\n", "4:14", "bpm 4 and speed 0 are outside speed >= 1"},
        {"bpm 2147483647\nspeed 1\n", "1:5", "bpm / speed = 2147483647 is above 637"},
        // Whole numbers are quoted as their value, not as the text that spelled them.
        {head + "pattern a tracks 1\n  " + std::string(100000, '0') + "64 | off\n", "8:3", "a row number 64 is outside"},
        // Text that is not a song.
        {"", "1:1", "the song text is empty"},
        {"# only a comment\n\n   \n", "1:1", "the song text is empty"},
        {"\xEF\xBB\xBF", "1:1", "the song text is empty"},
        {"bpm 120\rspeed 4\rinstrument x\r", "1:1", "lines end in LF or CR LF"},
        {"# a comment\rbpm 120\r", "1:1", "the song text is empty: it holds no statement (this line holds carriage"},
    };
    for (const Case& c : cases) {
        // The stream starts non-empty so that the emptiness check below shows a failed compile
        // clears its output.
        std::vector<uint8_t> stream{1, 2, 3};
        TextError error;
        EXPECT_FALSE(compileSongText(c.text, "bad.txt", stream, error)) << c.text;
        EXPECT_TRUE(stream.empty()) << "a broken text gives no output";
        const std::string where = std::to_string(error.line) + ":" + std::to_string(error.column);
        EXPECT_EQ(where, c.where) << c.text << "\n" << error.describe();
        // Only a fragment of the message is required, so the wording around it can change.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.text << "\n" << error.describe();
        // rfind at position 0 checks for a prefix: the description must begin with
        // file:line:column.
        EXPECT_EQ(error.describe().rfind("bad.txt:" + where + ": ", 0), 0u) << error.describe();
    }
}

// The format's counts are refused at the first statement past them, where the text gives it,
// so that a long text of one statement is answered at once, without building what the song
// could never hold.
TEST(SongText, CountsAreRefusedAtTheFirstStatementPastThem) {
    // Concatenates line(k) for k from 0 to count - 1.
    auto repeated = [](int count, auto line) {
        std::string text;
        for (int k = 0; k < count; ++k) text += line(k);
        return text;
    };
    const std::string head = "instrument lead\n  Sine\nbus master\n  Distortion dry 1\npattern a tracks 1\n";
    struct Case {
        std::string text;
        const char* where;
        const char* message;
    };
    const Case cases[] = {
        {repeated(100000, [](int k) { return "instrument i" + std::to_string(k) + "\n  Sine\n"; }), "129:1",
         "a song holds at most 64 instruments"},
        {repeated(100000, [](int k) { return "pattern p" + std::to_string(k) + " tracks 1\n"; }), "65:1",
         "a song holds at most 64 patterns"},
        {head + repeated(100000, [](int) { return std::string("order a\n"); }), "134:7",
         "the order list holds at most 128 entries"},
        {head + "order a*100\norder a*29\n", "7:7", "the order list holds at most 128 entries"},
        {"instrument x\n" + repeated(300, [](int k) { return std::string(k + 2, ' ') + "Sine\n"; }), "258:259",
         "a tree holds at most 256 nodes"},
        {"bus 3\n" + repeated(100000, [](int) { return std::string("  Delay\n"); }), "18:3",
         "bus 3 holds at most 16 units"},
        {"order" + std::string(3 * songtext::kMaxLineWords, '|') + "\n", "1:65541", "a line holds at most 65536 words"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream;
        TextError error;
        EXPECT_FALSE(compileSongText(c.text, "many.txt", stream, error));
        EXPECT_EQ(std::to_string(error.line) + ":" + std::to_string(error.column), c.where) << error.describe();
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.describe();
    }
    // The largest counts themselves compile.
    std::string most = repeated(64, [](int k) { return "instrument i" + std::to_string(k) + "\n  Sine\n"; }) +
                       "bus master\n" + repeated(16, [](int) { return std::string("  Distortion dry 1\n"); }) +
                       repeated(64, [](int k) { return "pattern p" + std::to_string(k) + " tracks 0\n"; }) +
                       "order p0*100 p1*28\n";
    // This text sits exactly at every limit: 64 instruments, 16 master units, 64 empty patterns
    // and 100 + 28 = 128 orders.
    compile(most);

    // A text above the file limit is refused before it is read.
    std::vector<uint8_t> stream;
    TextError error;
    // The text is all comment, yet it is refused at 1:1 for its size alone.
    EXPECT_FALSE(compileSongText(std::string(kMaxSongTextBytes + 1, '#'), "huge.txt", stream, error));
    EXPECT_EQ(error.describe(), "huge.txt:1:1: the song text is larger than 16 MiB");
}

// A message quotes what the file holds so that it cannot act on the terminal or the editor that
// shows it: control bytes escaped, a long word cut short with its length.
TEST(SongText, MessagesQuoteTheTextSafely) {
    struct Case {
        std::string word;
        std::string shown;
    };
    // Control bytes, DEL and backslash are escaped as \xHH with uppercase hex or as a doubled
    // backslash. Valid UTF-8 is kept, but a C1 control, invalid bytes and a cut sequence are
    // escaped byte by byte. A word of 1 << 23 bytes is cut to kMaxQuotedBytes, followed by '...'
    // and its full length.
    const Case cases[] = {
        {"\x1b[2J\x1b]0;owned\x07", "'\\x1B[2J\\x1B]0;owned\\x07'"},
        {"a\vb\fc\x1c\x1d\x1e\x7f", "'a\\x0Bb\\x0Cc\\x1C\\x1D\\x1E\\x7F'"},
        {"back\\slash", "'back\\\\slash'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},                   // UTF-8 stays as it is
        {"\xC2\x9B" "31m", "'\\xC2\\x9B31m'"},              // a C1 control is escaped
        {"\xFF\xC3", "'\\xFF\\xC3'"},                        // bytes that are not UTF-8
        {"\xE2\x82", "'\\xE2\\x82'"},                        // a sequence cut short
        {std::string(1 << 23, 'a'), "'" + std::string(songtext::kMaxQuotedBytes, 'a') + "...' (8388608 bytes)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(songtext::quotedWord(c.word), c.shown);
        std::vector<uint8_t> stream;
        TextError error;
        // A word used as a statement appears in the compiler's error quoted the same way, followed
        // by the list of expected statements.
        EXPECT_FALSE(compileSongText(c.word + " x\n", "e.txt", stream, error));
        EXPECT_EQ(error.message, "unknown statement " + c.shown +
                                     "; expected bpm, speed, sendBuses, instrumentCount, instrument, channel, bus, "
                                     "pattern or order");
    }
}

}  // namespace
