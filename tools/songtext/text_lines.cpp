#include "songtext/text_lines.h"

namespace songtext {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::vector<Line> splitLines(std::string_view text) {
    // A byte-order mark that some editors put first is not part of the song.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Line> lines;
    int number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        ++number;

        Line line;
        size_t i = 0;
        while (i < raw.size() && isBlank(raw[i])) ++i;
        line.indent = static_cast<int>(i);
        while (i < raw.size()) {
            if (isBlank(raw[i])) {
                ++i;
                continue;
            }
            if (raw[i] == '#') break;
            const size_t tokenStart = i;
            if (raw[i] == '|') {
                ++i;
            } else {
                while (i < raw.size() && !isBlank(raw[i]) && raw[i] != '|') ++i;
            }
            line.tokens.push_back({raw.substr(tokenStart, i - tokenStart), {number, static_cast<int>(tokenStart) + 1}});
        }
        if (!line.tokens.empty()) lines.push_back(std::move(line));
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace songtext
