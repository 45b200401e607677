// The song text as lines of tokens with their positions, read one line at a time so that a
// text is never held as tokens beyond the line being compiled.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace songtext {

struct Pos {
    int line = 0;  // from 1; 0: no place in the text
    int column = 0;
};

struct Token {
    std::string_view text;
    Pos pos;
};

// A line holds at most this many words: far above any real statement (a row of 32 cells, each
// with a few stacked records, takes a few hundred), so that the tokens of one line stay small.
constexpr size_t kMaxLineWords = 65536;

struct Line {
    int number = 0;
    int indent = 0;  // leading blanks (a tab counts as one)
    std::vector<Token> tokens;
    Pos firstWordPastLimit;           // line 0 unless the line holds more than kMaxLineWords words
    bool loneCarriageReturn = false;  // a CR that no LF follows: a file with old Mac line ends
};

// Reads the non-empty lines of `text` in turn. Tokens are separated by blanks and tabs; "|" is
// always a token of its own; a "#" that starts a token starts a comment that runs to the end of
// the line. Carriage returns count as blanks (so CR LF ends a line as LF does), and a leading
// UTF-8 byte-order mark is dropped (columns then count from after it). The tokens view `text`,
// which must outlive them.
class LineReader {
public:
    explicit LineReader(std::string_view text);

    // The next line that holds a word, in `line` (its tokens replaced); false at the end.
    bool next(Line& line);
    // The number of the last line that held a word, 0 before the first.
    int lastWordLine() const { return lastWordLine_; }
    // Whether a line read so far, with words or not, holds a CR that no LF follows.
    bool sawLoneCarriageReturn() const { return sawLoneCarriageReturn_; }

private:
    std::string_view text_;
    size_t start_ = 0;
    int number_ = 0;
    int lastWordLine_ = 0;
    bool done_ = false;
    bool sawLoneCarriageReturn_ = false;
};

}  // namespace songtext
