// The song text as lines of tokens with their positions.
#pragma once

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

struct Line {
    int indent = 0;  // leading blanks (a tab counts as one)
    std::vector<Token> tokens;
};

// Splits `text` into its non-empty lines. Tokens are separated by blanks and tabs; "|" is always
// a token of its own; a "#" that starts a token starts a comment that runs to the end of the
// line. Carriage returns before a line feed are dropped, and so is a leading UTF-8 byte-order
// mark (columns then count from after it).
std::vector<Line> splitLines(std::string_view text);

}  // namespace songtext
