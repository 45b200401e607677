#include "songtext/text_words.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "core/float_math.h"
#include "core/float_text.h"

namespace songtext {

namespace {

constexpr const char* kNoteLetters[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// The note number of a word shaped like a note name, in range or not.
std::optional<int> noteNumber(std::string_view text) {
    if (text.size() < 3) return std::nullopt;
    int semitone = -1;
    for (int k = 0; k < 12; ++k) {
        if (text.substr(0, 2) == kNoteLetters[k]) semitone = k;
    }
    if (semitone < 0) return std::nullopt;
    int octave = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || octave > 100) return std::nullopt;
        octave = octave * 10 + (text[i] - '0');
    }
    return octave * 12 + semitone - kNoteOfA4;
}

}  // namespace

std::string noteName(int note) {
    const int fromC0 = note + kNoteOfA4;
    return std::string(kNoteLetters[fromC0 % 12]) + std::to_string(fromC0 / 12);
}

int parseNoteName(std::string_view text) {
    const std::optional<int> note = noteNumber(text);
    return note && *note >= 0 && *note <= kMaxNote ? *note : -1;
}

bool looksLikeNote(std::string_view text) { return noteNumber(text).has_value(); }

std::string floatWord(float value) {
    if (std::isnan(value)) {
        char text[32];
        std::snprintf(text, sizeof text, "nan:0x%08x", static_cast<unsigned>(floatBits(value)));
        return text;
    }
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return floatText(value);
}

}  // namespace songtext
