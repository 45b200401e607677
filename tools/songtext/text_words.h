// The words of the song text that the compiler reads and the decompiler writes, kept in one
// place so that the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/envelope.h"
#include "song/song.h"

namespace songtext {

// Row commands that carry an amount and a length: "pitchUp 7/4" is amount 7 over 4 rows.
struct SlideWord {
    RowCommand command;
    const char* word;
};
constexpr SlideWord kSlideWords[] = {
    {RowCommand::PitchSlideUp, "pitchUp"}, {RowCommand::PitchSlideDown, "pitchDown"},
    {RowCommand::VolumeSlideUp, "volUp"},  {RowCommand::VolumeSlideDown, "volDown"},
    {RowCommand::VolumeSlideTo, "vol"},    {RowCommand::PanSlideTo, "pan"},
};
constexpr const char* kReleaseWord = "off";       // command 2
constexpr const char* kRetriggerWord = "retrig";  // command 1 without a note
constexpr const char* kRawCommandWord = "cmd";    // any command byte, with its raw parameter
// Before several events in one cell: they are stored as records of the same row, and only the
// last one's command plays; the earlier ones leave the fields it does not carry.
constexpr const char* kStackWord = "stack";
constexpr int kMaxSlideAmount = 15;
constexpr int kMaxSlideRows = 63;

// Envelope template fields by key. Rates are per sample; the time keys "attack", "decay" and
// "release" give the time the level takes to move by 1.0 instead.
struct EnvelopeKey {
    const char* key;
    float Envelope::*field;
    const char* timeKey;  // nullptr for levels
};
constexpr EnvelopeKey kEnvelopeKeys[] = {
    {"attackRate", &Envelope::attackRate, "attack"},
    {"decayRate", &Envelope::decayRate, "decay"},
    {"releaseRate", &Envelope::releaseRate, "release"},
    {"peak", &Envelope::peak, nullptr},
    {"sustain", &Envelope::sustain, nullptr},
    {"level", &Envelope::level, nullptr},
};
constexpr const char* kEnvelopeStateKey = "state";

// The envelope templates of an instrument whose text does not give them.
constexpr Envelope kDefaultAmpEnvelope{-1, 1.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f};
constexpr Envelope kDefaultFilterEnvelope{-1, 0.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 0.0f, 0.0f};

constexpr const char* kUnipolarWord = "unipolar";
constexpr const char* kBipolarWord = "bipolar";
constexpr float kUnipolarPhaseOffset = 100.0f;  // a stored LFO phase above 1 is unipolar

constexpr const char* kMasterBusWord = "master";
constexpr const char* kNoBusWord = "none";

// Note names: "C-5", "C#5" ... Note 0 of the stream is A-4 (440 Hz before the instrument's own
// tuning); each step is a semitone and octaves count from C.
constexpr int kNoteOfA4 = 57;  // 12 * 4 + 9: A-4 counted in semitones from C-0
constexpr int kMaxNote = 254;  // 255 means "no note"
std::string noteName(int note);
// The note number of a name, or -1 when `text` is not a note name in range.
int parseNoteName(std::string_view text);
// Whether `text` is shaped like a note name, in range or not (G#4, C-26).
bool looksLikeNote(std::string_view text);

// A word of the text as a message quotes it: in single quotes, with every byte that a terminal
// or an editor would act on written as \xNN (control bytes, DEL, bytes that are not UTF-8, and
// the C1 controls), a backslash as \\, and a word longer than kMaxQuotedBytes cut short with
// "..." and its length after the quote: 'aaaa...' (16777216 bytes).
constexpr size_t kMaxQuotedBytes = 40;
std::string quotedWord(std::string_view text);

// A float as text that reads back to the same bits: the shortest decimal, "inf", "-inf", or
// "nan:0x7fc00000" for a NaN with its exact bits.
std::string floatWord(float value);

}  // namespace songtext
