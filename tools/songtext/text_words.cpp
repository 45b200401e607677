/*
 * Converts between note numbers and names, in which A-4 is note 0, and writes floats and quoted
 * words for messages. Parsing a name also returns notes outside 0..kMaxNote, so a note-shaped word
 * can be told apart from one in range. Quoting copies printable ASCII and printable UTF-8 and
 * escapes every other byte.
 */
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
    // Two letters and at least one octave digit.
    if (text.size() < 3) return std::nullopt;
    int semitone = -1;
    for (int k = 0; k < 12; ++k) {
        // Matching is case-sensitive, so "c-4" is not a note.
        if (text.substr(0, 2) == kNoteLetters[k]) semitone = k;
    }
    if (semitone < 0) return std::nullopt;
    int octave = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        // Stopping once the octave passes 100 keeps a long run of digits from overflowing it.
        if (text[i] < '0' || text[i] > '9' || octave > 100) return std::nullopt;
        octave = octave * 10 + (text[i] - '0');
    }
    // A-4 gives 4*12+9-57 = 0; C-0 gives -57, which is returned although out of range.
    return octave * 12 + semitone - kNoteOfA4;
}

// The length of the UTF-8 sequence that starts `text` if it is a well-formed one that prints
// (not a C1 control), else 0.
size_t printableSequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    uint32_t code = 0;
    // Lead bytes C0, C1 and F5 upward never start a well-formed sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and code points past U+10FFFF.
    const bool wellFormed = code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    // Requiring more than 0x9F excludes the C1 controls: C2 85 decodes to U+0085 and is escaped.
    return wellFormed && code > 0x9F ? length : 0;
}

}  // namespace

std::string quotedWord(std::string_view text) {
    std::string shown = "'";
    size_t i = 0;
    // The cut counts input bytes; a UTF-8 sequence that starts before it is copied whole.
    while (i < text.size() && i < kMaxQuotedBytes) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\') shown += '\\';
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t sequence = c >= 0x80 ? printableSequenceLength(text.substr(i)) : 0;
        if (sequence > 0) {
            shown += text.substr(i, sequence);
            i += sequence;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        shown += escaped;
        ++i;
    }
    if (i < text.size()) return shown + "...' (" + std::to_string(text.size()) + " bytes)";
    return shown + "'";
}

std::string noteName(int note) {
    const int fromC0 = note + kNoteOfA4;
    // For note 0, fromC0 is 57: 57 % 12 = 9 picks "A-" and 57 / 12 = 4 gives A-4.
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
        // A NaN's exact bits are written in hex so that its payload reads back unchanged.
        std::snprintf(text, sizeof text, "nan:0x%08x", static_cast<unsigned>(floatBits(value)));
        return text;
    }
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return floatText(value);
}

}  // namespace songtext
