/*
 * Splits the text at LF bytes into lines of tokens with 1-based line and byte columns, returning
 * one line that holds a word per call to next(). Lines without words are skipped but still counted
 * in line numbers and in the lone CR check.
 */
#include "songtext/text_lines.h"

namespace songtext {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

LineReader::LineReader(std::string_view text) : text_(text) {
    // A byte-order mark that some editors put first is not part of the song.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
}

bool LineReader::next(Line& line) {
    while (!done_) {
        size_t end = text_.find('\n', start_);
        if (end == std::string_view::npos) end = text_.size();
        const std::string_view raw = text_.substr(start_, end - start_);
        // A last line without LF ends the text; after a trailing LF, one empty line is still read
        // and counted.
        done_ = end == text_.size();
        start_ = end + 1;
        ++number_;

        line.number = number_;
        line.tokens.clear();
        line.firstWordPastLimit = {};
        const size_t carriageReturn = raw.find('\r');
        // Only the first CR is checked, and one that ends the line, as in CR LF, is not lone.
        line.loneCarriageReturn = carriageReturn != std::string_view::npos && carriageReturn + 1 < raw.size();
        sawLoneCarriageReturn_ = sawLoneCarriageReturn_ || line.loneCarriageReturn;
        size_t i = 0;
        while (i < raw.size() && isBlank(raw[i])) ++i;
        line.indent = static_cast<int>(i);
        while (i < raw.size()) {
            if (isBlank(raw[i])) {
                ++i;
                continue;
            }
            // A '#' inside a word, as in a#b, stays part of that word.
            if (raw[i] == '#') break;
            const size_t tokenStart = i;
            if (raw[i] == '|') {
                ++i;
            } else {
                while (i < raw.size() && !isBlank(raw[i]) && raw[i] != '|') ++i;
            }
            const Pos pos{number_, static_cast<int>(tokenStart) + 1};
            // Words past the limit are dropped; only the position of the first of them is kept.
            if (line.tokens.size() == kMaxLineWords) {
                line.firstWordPastLimit = pos;
                break;
            }
            line.tokens.push_back({raw.substr(tokenStart, i - tokenStart), pos});
        }
        if (!line.tokens.empty()) {
            lastWordLine_ = number_;
            return true;
        }
    }
    return false;
}

}  // namespace songtext
