// The song text compiler: reads the text into song descriptions with the place of every value,
// writes the stream, and lets the loader judge it, so that its limits have one source. A
// refusal is reported at the text's own place for the field the loader names.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/float_math.h"
#include "effects/effect_types.h"
#include "nodes/node_types.h"
#include "song/loader.h"
#include "song/stream_writer.h"
#include "song/value_ranges.h"
#include "songtext/song_text.h"
#include "songtext/text_lines.h"
#include "songtext/text_words.h"

namespace songtext {

namespace {

// Slots kept for one node's parameters: buildNode copies the first nodeParamCount of them, and an
// Adsr's derived values are written to slots 13 to 15.
constexpr int kBlockSize = 16;

// As the stream loader says it.
constexpr const char* kOutOfMemory = "out of memory while building the song";

// Added by fail to an error on the current line when the reader saw lone carriage returns there,
// and to the empty-text error when it saw any.
constexpr const char* kLoneCarriageReturnHint =
    " (this line holds carriage returns that no line feed follows: lines end in LF or CR LF, so "
    "save the file with either)";

struct ParsedNode {
    NodeType type{};
    Pos pos;
    int indent = 0;
    std::array<float, kBlockSize> block{};
    std::array<Pos, kBlockSize> valuePos{};
    bool unipolar = false;
    std::unique_ptr<ParsedNode> a;
    std::unique_ptr<ParsedNode> b;
};

// Envelopes start at the defaults, so a block without amp or filter lines keeps them. preorder is
// filled by buildNode and lets locate turn the loader's node index back into a place in the text.
struct ParsedInstrument {
    std::string name;
    Pos pos;
    Envelope amp = kDefaultAmpEnvelope;
    Envelope filter = kDefaultFilterEnvelope;
    std::unique_ptr<ParsedNode> root;
    std::vector<const ParsedNode*> preorder;  // the stream's order of the tree's records
};

// valuePos holds the place of each parameter given, by parameter index, for the duplicate check
// and for locate.
struct ParsedUnit {
    UnitDesc desc;
    Pos pos;
    std::array<Pos, kEffectParamCount> valuePos{};
};

struct ParsedBus {
    Pos pos;
    std::vector<ParsedUnit> units;
};

// The records of one cell of one track; more than one only when the cell starts with the stack
// word.
struct ParsedCell {
    int row = 0;
    Pos pos;
    std::vector<CellDesc> records;
    bool endsTrack = false;  // its last record's test byte is 255
};

// tracks holds trackCount lists, each with only the non-empty cells of that track in the order
// they were read.
struct ParsedPattern {
    std::string name;
    Pos pos;
    int trackCount = 0;
    std::vector<std::vector<ParsedCell>> tracks;
};

// pos is the token that produced the entry, so every repeat of NAME*N shares one place.
struct OrderEntry {
    int32_t pattern;
    Pos pos;
};

// Names start with a letter or '_'; the later characters may also be digits, '-' and '.'.
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

std::string quoted(std::string_view text) { return quotedWord(text); }

// Used once: compile reads the whole text through reader_, fills the parsed members, builds and
// checks the stream; names and locate read those members afterwards.
class Compiler {
public:
    Compiler(std::string_view text, const std::string& file) : file_(file), text_(text), reader_(text) {}

    bool compile(std::vector<uint8_t>& stream, TextError& error, std::vector<TextError>* warnings);

    // In definition order, so each name's index is its instrument slot or pattern index in the
    // stream.
    SongNames names() const {
        SongNames result;
        for (const ParsedInstrument& instrument : instruments_) result.instruments.push_back(instrument.name);
        for (const ParsedPattern& pattern : patterns_) result.patterns.push_back(pattern.name);
        return result;
    }

private:
    // ---- errors ----
    bool fail(Pos pos, const std::string& message) {
        // Only the first failure is recorded; later calls just return false, so the message given
        // is the one for the first problem met and parsing stops from there.
        if (!failed_) {
            failed_ = true;
            error_ = {file_, pos.line, pos.column, message};
            // The hint is added only when the failing place is on the line being read, since
            // loneCarriageReturn describes that line alone.
            if (more_ && line_.loneCarriageReturn && pos.line == line_.number) error_.message += kLoneCarriageReturnHint;
        }
        return false;
    }

    // Reads the next line with words into line_; false at the end of the text or when the line
    // holds more words than a line may.
    bool advance() {
        more_ = reader_.next(line_);
        // A line with too many words is a failure, and more_ is cleared so the top-level loop ends
        // instead of parsing the line.
        if (more_ && line_.firstWordPastLimit.line > 0) {
            fail(line_.firstWordPastLimit, "a line holds at most " + std::to_string(kMaxLineWords) + " words");
            more_ = false;
        }
        return more_;
    }

    // The lines of a block (an instrument's, a bus's or a pattern's) are the indented ones that follow.
    bool advanceInBlock() { return advance() && line_.indent > 0; }

    // ---- values ----
    bool parseInt(const Token& token, const char* what, int64_t low, int64_t high, int64_t& value) {
        // Copied into a std::string so that strtoll sees a terminator after the token's text.
        const std::string text(token.text);
        // Decimal, so that rows such as 08 read as eight; hexadecimal with 0x.
        const bool hex = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
        char* end = nullptr;
        errno = 0;
        const long long parsed = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
        // Refused when empty, when characters follow the number, or when it overflows long long
        // (errno ERANGE). Examples: "08" reads as 8 in base 10; "0x1F" reads as 31 in base 16.
        if (text.empty() || *end != '\0' || errno != 0) {
            return fail(token.pos, "expected " + std::string(what) + " (a whole number), found " + quoted(token.text));
        }
        // Checked on the 64-bit value, so callers that pass INT32_MIN..INT32_MAX can cast the
        // result to int32_t without loss.
        if (parsed < low || parsed > high) {
            return fail(token.pos, std::string(what) + " " + std::to_string(parsed) + " is outside " +
                                       std::to_string(low) + ".." + std::to_string(high));
        }
        value = parsed;
        return true;
    }

    bool parseFloat(const Token& token, const char* what, float& value) {
        const std::string text(token.text);
        // "nan:0x" and eight hex digits, 14 characters in all, give the float with exactly those
        // bits, keeping NaN payloads exact.
        if (text.rfind("nan:0x", 0) == 0 && text.size() == 14) {
            char* end = nullptr;
            // Starts at the "0x", which strtoul accepts in base 16.
            const unsigned long bits = std::strtoul(text.c_str() + 4, &end, 16);
            if (*end == '\0') {
                const auto word = static_cast<uint32_t>(bits);
                std::memcpy(&value, &word, sizeof value);
                // Bits that are not a NaN fall through and are then refused, because the text
                // holds "0x".
                if (std::isnan(value)) return true;
            }
        }
        char* end = nullptr;
        errno = 0;
        const float parsed = std::strtof(text.c_str(), &end);
        // Hexadecimal floats are refused although strtof reads them; only the nan:0x form above
        // may hold 0x.
        const bool hexFloat = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
        if (text.empty() || *end != '\0' || hexFloat) {
            return fail(token.pos, "expected " + std::string(what) + " (a number), found " + quoted(token.text));
        }
        value = parsed;  // out of range: an infinity or 0, as the nearest float
        return true;
    }

    // A time as samples: "120" or "120samples", "5ms", "0.5s", "2rows" (rows need the tempo).
    bool parseTime(const Token& token, const char* what, double& samples) {
        struct Unit {
            const char* suffix;
            double samples;
        };
        // Order matters: "samples" and "rows" are tried before "s", which both end in, and "ms"
        // before "s", so "5ms" is not read as 5m seconds. The size test needs a number before the
        // suffix, so a bare "s" stays unstripped and is refused as a number.
        const Unit units[] = {{"samples", 1.0}, {"ms", kSampleRate / 1000.0}, {"rows", 0.0}, {"s", kSampleRate}};
        std::string_view number = token.text;
        double scale = 1.0;
        for (const Unit& unit : units) {
            const size_t length = std::strlen(unit.suffix);
            if (number.size() > length && number.substr(number.size() - length) == unit.suffix) {
                number = number.substr(0, number.size() - length);
                scale = unit.samples;
                if (std::strcmp(unit.suffix, "rows") == 0) {
                    if (!tempoGiven_) return fail(token.pos, "a time in rows needs the tempo: give bpm and speed before it");
                    if (!tempoHasRows(bpm_, speed_)) return fail(token.pos, "a time in rows needs a tempo the song can play: " + tempoRange());
                    // Example: "2rows" gives 2 times rowSamples(bpm_, speed_), using the tempo
                    // read so far.
                    scale = rowSamples(bpm_, speed_);
                }
                break;
            }
        }
        float value = 0.0f;
        if (!parseFloat({number, token.pos}, what, value)) {
            // parseFloat's message is replaced with one that names the units and quotes the whole
            // token, suffix included; its place stays that of the token.
            error_.message = "expected " + std::string(what) +
                             " (a number of samples, or with ms, s or rows after it), found " + quoted(token.text);
            return false;
        }
        // Without a suffix the scale is 1.0, so "120" is 120 samples; "5ms" is 5 times kSampleRate
        // / 1000.
        samples = static_cast<double>(value) * scale;
        return true;
    }

    std::string tempoRange() const {
        return "bpm " + std::to_string(bpm_) + " and speed " + std::to_string(speed_) +
               " are outside speed >= 1, speed <= bpm and bpm / speed <= " + std::to_string(kMaxTempoQuotient);
    }

    // The whole token must be a name; one bad character anywhere refuses it.
    bool parseName(const Token& token, const char* what, std::string& name) {
        const std::string_view text = token.text;
        bool valid = !text.empty() && isNameStart(text[0]);
        for (char c : text) valid = valid && isNameChar(c);
        if (!valid) {
            return fail(token.pos, "expected " + std::string(what) +
                                       " (a letter, then letters, digits, '_', '-' or '.'), found " + quoted(text));
        }
        // Cells read a word as a note first, and retrig takes the next word as an instrument only
        // when it is neither a note nor a reserved word, so such names could never be referred to.
        if (parseNoteName(text) >= 0 || isReservedWord(text)) {
            return fail(token.pos, quoted(text) + " cannot be " + what + ": it reads as a note or a command");
        }
        name = text;
        return true;
    }

    // Words with a meaning in cells, plus A and B, which are input labels on node lines.
    static bool isReservedWord(std::string_view text) {
        if (text == kReleaseWord || text == kRetriggerWord || text == kRawCommandWord || text == kStackWord ||
            text == "A" || text == "B") {
            return true;
        }
        for (const SlideWord& slide : kSlideWords) {
            if (text == slide.word) return true;
        }
        return false;
    }

    void compileInto(std::vector<uint8_t>& stream, std::vector<TextError>* warnings);

    // ---- statements ----
    bool parseTopLevel();
    bool parseTempo(const Line& line);
    bool parseCount(const Line& line);
    bool parseInstrument();
    bool parseEnvelope(const Line& line, Envelope& envelope);
    bool parseNodeLine(const Line& line, std::vector<ParsedNode*>& stack, ParsedInstrument& instrument);
    bool parseNodeValues(const Line& line, size_t at, ParsedNode& node);
    bool parseChannel(const Line& line);
    bool parseBus();
    bool parseUnit(const Line& line, ParsedUnit& unit);
    bool parsePattern();
    bool parseRow(const Line& line, ParsedPattern& pattern, std::vector<int>& rowLines);
    bool parseCell(const std::vector<Token>& tokens, ParsedCell& cell);
    bool parseInstrumentRef(const Token& token, uint8_t& index);
    bool parseOrder(const Line& line);

    // ---- output ----
    bool buildNode(const ParsedNode& parsed, NodeDesc& desc, std::vector<const ParsedNode*>& preorder);
    bool buildSong(SongDesc& song);
    Pos locate(const LoadError& error) const;

    std::string file_;
    std::string_view text_;
    LineReader reader_;
    Line line_;          // the line being read
    bool more_ = false;  // whether line_ holds a line
    Pos endPos_;         // after the last line with words, once all are read
    bool failed_ = false;
    TextError error_;

    int32_t bpm_ = 120;
    int32_t speed_ = 4;
    bool tempoGiven_ = false;
    Pos bpmPos_;
    Pos speedPos_;
    int32_t sendBusCount_ = 0;
    Pos sendBusPos_;
    std::optional<int32_t> instrumentCount_;
    Pos instrumentCountPos_;
    std::vector<ParsedInstrument> instruments_;
    std::unordered_map<std::string, size_t> instrumentIndex_;  // by name
    std::array<ChannelDesc, kChannelCount> channels_{};
    std::array<Pos, kChannelCount> channelPos_{};
    std::array<ParsedBus, kBusCount> buses_{};
    std::vector<ParsedPattern> patterns_;
    std::unordered_map<std::string, size_t> patternIndex_;  // by name
    std::vector<OrderEntry> orders_;
    Pos orderPos_;
};

bool Compiler::compile(std::vector<uint8_t>& stream, TextError& error, std::vector<TextError>* warnings) {
    // Cleared first so the caller never sees bytes from an earlier call.
    stream.clear();
    try {
        compileInto(stream, warnings);
    } catch (const std::bad_alloc&) {
        // Whatever was partly written is dropped, so a failure always leaves the stream empty.
        stream.clear();
        if (!failed_) fail({more_ ? line_.number : 1, 1}, kOutOfMemory);
    }
    if (failed_) error = error_;
    return !failed_;
}

void Compiler::compileInto(std::vector<uint8_t>& stream, std::vector<TextError>* warnings) {
    // The size is checked before any line is read; the limit is shown in MiB by shifting right 20
    // bits.
    if (text_.size() > kMaxSongTextBytes) {
        fail({1, 1}, "the song text is larger than " + std::to_string(kMaxSongTextBytes >> 20) + " MiB");
    } else if (!advance() && !failed_) {
        fail({1, 1}, std::string("the song text is empty: it holds no statement") +
                         (reader_.sawLoneCarriageReturn() ? kLoneCarriageReturnHint : ""));
    }
    while (!failed_ && more_) parseTopLevel();
    // The place used by locate for a refused field that no line of the text gave, such as a
    // default.
    endPos_ = {reader_.lastWordLine() + 1, 1};
    SongDesc song;
    if (!failed_) buildSong(song);
    if (!failed_) {
        // The stream is written and then loaded by the loader itself; only bytes it accepts are
        // handed back.
        std::vector<uint8_t> bytes = writeSongStream(song);
        LoadError refusal;
        if (SongPtr loaded = loadSong(bytes.data(), bytes.size(), refusal)) {
            stream = std::move(bytes);
            if (warnings != nullptr) {
                // Warnings come from the loaded song, so they are about the values as the player
                // will see them.
                for (const RangeWarning& warning : valuesOutsideRanges(*loaded)) {
                    // The places of values are those the loader names in its refusals.
                    const char* section = warning.place.channel >= 0 ? "CHAN" : warning.place.bus >= 0 ? "SFX " : "INST";
                    const Pos pos = locate(LoadError{section, 0, "", warning.place});
                    warnings->push_back({file_, pos.line, pos.column,
                                         "warning: " + warning.problem + " (" + warning.where + ")"});
                }
            }
        } else {
            // The loader's section and place are turned back into the text's line and column.
            fail(locate(refusal), "the song would be refused: " + refusal.message);
        }
    }
}

bool Compiler::parseTopLevel() {
    const Line& line = line_;
    // Lines from the reader hold at least one word, so tokens[0] exists.
    const Token& word = line.tokens[0];
    if (line.indent > 0) {
        return fail(word.pos, "this indented line belongs to no instrument, bus or pattern");
    }
    // Block statements read their own indented lines and leave line_ at the first line past the
    // block, so they return without advancing.
    if (word.text == "instrument") return parseInstrument();
    if (word.text == "bus") return parseBus();
    if (word.text == "pattern") return parsePattern();
    bool parsed = false;
    if (word.text == "bpm" || word.text == "speed") {
        parsed = parseTempo(line);
    } else if (word.text == "sendBuses" || word.text == "instrumentCount") {
        parsed = parseCount(line);
    } else if (word.text == "channel") {
        parsed = parseChannel(line);
    } else if (word.text == "order") {
        parsed = parseOrder(line);
    } else {
        return fail(word.pos, "unknown statement " + quoted(word.text) +
                                  "; expected bpm, speed, sendBuses, instrumentCount, instrument, channel, bus, "
                                  "pattern or order");
    }
    // One-line statements move on; reaching the end of the text is no failure unless advance
    // itself recorded one.
    return parsed && (advance() || !failed_);
}

bool Compiler::parseCount(const Line& line) {
    const Token& word = line.tokens[0];
    if (line.tokens.size() != 2) return fail(word.pos, "expected " + quoted(word.text) + " and one number");
    int64_t value = 0;
    if (word.text == "sendBuses") {
        // The place is recorded before the value is parsed, so locate can point at it for any
        // loader refusal.
        sendBusPos_ = line.tokens[1].pos;
        // Any int32 is taken here; the loader judges the send-bus count.
        if (!parseInt(line.tokens[1], "the send-bus count", INT32_MIN, INT32_MAX, value)) return false;
        sendBusCount_ = static_cast<int32_t>(value);
    } else {
        instrumentCountPos_ = line.tokens[1].pos;
        // Limited here to 0..kMaxInstruments; buildSong checks it against the instruments defined.
        // A later instrumentCount line replaces an earlier one.
        if (!parseInt(line.tokens[1], "the instrument count", 0, kMaxInstruments, value)) return false;
        instrumentCount_ = static_cast<int32_t>(value);
    }
    return true;
}

bool Compiler::parseTempo(const Line& line) {
    const Token& word = line.tokens[0];
    if (line.tokens.size() != 2) return fail(word.pos, "expected " + quoted(word.text) + " and one number");
    int64_t value = 0;
    // Any int32 is taken: the loader judges the tempo, and parseTime checks it for times in rows.
    if (!parseInt(line.tokens[1], word.text == "bpm" ? "bpm" : "speed", INT32_MIN, INT32_MAX, value)) return false;
    if (word.text == "bpm") {
        bpm_ = static_cast<int32_t>(value);
        bpmPos_ = line.tokens[1].pos;
    } else {
        speed_ = static_cast<int32_t>(value);
        speedPos_ = line.tokens[1].pos;
    }
    // True only once both bpm and speed have been given, in either order, so a time in rows needs
    // both lines above it; the defaults 120 and 4 alone do not count.
    tempoGiven_ = bpmPos_.line > 0 && speedPos_.line > 0;
    return true;
}

bool Compiler::parseInstrument() {
    const Line& header = line_;
    if (header.tokens.size() != 2) return fail(header.tokens[0].pos, "expected 'instrument' and a name");
    // Checked before the name is read, so the first instrument past the limit is refused at its
    // header.
    if (instruments_.size() == kMaxInstruments) {
        return fail(header.tokens[0].pos, "a song holds at most " + std::to_string(kMaxInstruments) + " instruments");
    }
    ParsedInstrument instrument;
    instrument.pos = header.tokens[1].pos;
    if (!parseName(header.tokens[1], "an instrument name", instrument.name)) return false;
    // The index recorded is the slot the instrument will take when it is pushed after its block.
    const auto [known, added] = instrumentIndex_.try_emplace(instrument.name, instruments_.size());
    if (!added) {
        return fail(instrument.pos, "instrument " + quoted(instrument.name) + " is already defined at line " +
                                        std::to_string(instruments_[known->second].pos.line));
    }
    // The path from the root to the last node read, as parseNodeLine keeps it by indent.
    std::vector<ParsedNode*> stack;
    int nodeCount = 0;
    while (advanceInBlock()) {
        const Line& line = line_;
        const std::string_view word = line.tokens[0].text;
        // Envelope lines may come anywhere in the block and do not count towards the node limit.
        if (word == "amp" || word == "filter") {
            if (!parseEnvelope(line, word == "amp" ? instrument.amp : instrument.filter)) return false;
        } else if (++nodeCount > kMaxTreeNodes) {
            return fail(line.tokens[0].pos, "a tree holds at most " + std::to_string(kMaxTreeNodes) + " nodes");
        } else if (!parseNodeLine(line, stack, instrument)) {
            return false;
        }
    }
    // Reached when advanceInBlock stops at an unindented line, the end of the text or an advance
    // failure; !failed_ tells the last case apart.
    instruments_.push_back(std::move(instrument));
    return !failed_;
}

bool Compiler::parseEnvelope(const Line& line, Envelope& envelope) {
    const std::vector<Token>& tokens = line.tokens;
    // Keys and values alternate from the second word; a key with nothing after it is refused.
    for (size_t i = 1; i < tokens.size(); i += 2) {
        const Token& key = tokens[i];
        if (i + 1 >= tokens.size()) return fail(key.pos, "expected a value after " + quoted(key.text));
        const Token& value = tokens[i + 1];
        if (key.text == kEnvelopeStateKey) {
            int64_t state = 0;
            // The state is read as a whole number and taken as any int32.
            if (!parseInt(value, "the envelope state", INT32_MIN, INT32_MAX, state)) return false;
            envelope.state = static_cast<int32_t>(state);
            continue;
        }
        bool known = false;
        // Each key is tried against every entry, as a rate key (a number stored as it is) and as a
        // time key (converted to a rate).
        for (const EnvelopeKey& entry : kEnvelopeKeys) {
            if (key.text == entry.key) {
                if (!parseFloat(value, entry.key, envelope.*entry.field)) return false;
                known = true;
            } else if (entry.timeKey != nullptr && key.text == entry.timeKey) {
                double samples = 0.0;
                if (!parseTime(value, entry.timeKey, samples)) return false;
                // A time is how long the level takes to move by 1.0.
                envelope.*entry.field = r(1.0 / samples);
                known = true;
            }
        }
        if (!known) {
            return fail(key.pos, "unknown envelope key " + quoted(key.text) +
                                     "; expected attack, decay, release (times), attackRate, decayRate, releaseRate, "
                                     "peak, sustain, level or state");
        }
    }
    return true;
}

// Type 0 is skipped, and only types with a process function can be named; found by linear search
// over the names.
std::optional<NodeType> nodeTypeNamed(std::string_view name) {
    for (int type = 1; type < kNodeTypeCount; ++type) {
        const NodeTypeInfo& info = nodeTypeInfo(static_cast<NodeType>(type));
        if (info.process != nullptr && name == info.name) return static_cast<NodeType>(type);
    }
    return std::nullopt;
}

bool Compiler::parseNodeLine(const Line& line, std::vector<ParsedNode*>& stack, ParsedInstrument& instrument) {
    size_t at = 0;
    char label = 0;
    // An optional first word A or B picks which input of the parent the node feeds.
    if (line.tokens[0].text == "A" || line.tokens[0].text == "B") {
        label = line.tokens[0].text[0];
        at = 1;
        if (line.tokens.size() < 2) return fail(line.tokens[0].pos, "expected a node type after the input label");
    }
    const Token& typeToken = line.tokens[at];
    const std::optional<NodeType> type = nodeTypeNamed(typeToken.text);
    if (!type) {
        return fail(typeToken.pos, "unknown node type or instrument key " + quoted(typeToken.text) +
                                       "; expected amp, filter or a node type such as Sine, Lowpass or Adsr");
    }
    auto node = std::make_unique<ParsedNode>();
    node->type = *type;
    node->pos = typeToken.pos;
    node->indent = line.indent;
    // Values are read before the node is placed, so a bad value on a line is reported before a
    // problem with the tree's shape.
    if (!parseNodeValues(line, at + 1, *node)) return false;

    while (!stack.empty() && stack.back()->indent >= line.indent) stack.pop_back();
    ParsedNode* raw = node.get();
    // An empty stack means no earlier node is less indented, so the node must be the root, and a
    // tree has one root.
    if (stack.empty()) {
        if (instrument.root) {
            return fail(typeToken.pos, "instrument " + quoted(instrument.name) +
                                           " already has a tree (its root is at line " +
                                           std::to_string(instrument.root->pos.line) +
                                           "); indent this node under the node it feeds");
        }
        if (label != 0) return fail(line.tokens[0].pos, "the root of a tree feeds no input: drop the label");
        instrument.root = std::move(node);
    } else {
        ParsedNode& parent = *stack.back();
        // An unlabelled input fills A first, then B; a third one finds B taken and is refused
        // below.
        if (label == 0) label = parent.a ? 'B' : 'A';
        std::unique_ptr<ParsedNode>& slot = label == 'A' ? parent.a : parent.b;
        if (slot) {
            return fail(typeToken.pos, std::string("input ") + label + " of the " + nodeTypeName(parent.type) +
                                           " at line " + std::to_string(parent.pos.line) + " is already fed by line " +
                                           std::to_string(slot->pos.line));
        }
        slot = std::move(node);
    }
    // Pushed so that the more indented lines after it can feed it.
    stack.push_back(raw);
    return true;
}

bool Compiler::parseNodeValues(const Line& line, size_t at, ParsedNode& node) {
    const NodeTypeInfo& info = nodeTypeInfo(node.type);
    const int count = nodeParamCount(node.type);
    const bool lfo = info.group == NodeGroup::Lfo;
    bool polarityGiven = false;
    // Keys and values alternate from the word after the node type.
    for (size_t i = at; i < line.tokens.size(); i += 2) {
        const Token& key = line.tokens[i];
        if (lfo && (key.text == kUnipolarWord || key.text == kBipolarWord)) {
            if (polarityGiven) return fail(key.pos, "the polarity is already given");
            polarityGiven = true;
            node.unipolar = key.text == kUnipolarWord;
            // The polarity words take no value; with the loop's step of 2 this moves on by one
            // word.
            --i;  // a word without a value
            continue;
        }
        const NodeParamInfo* param = nullptr;
        int position = -1;
        for (const NodeParamInfo& candidate : info.params) {
            if (key.text == candidate.name) param = &candidate;
        }
        if (param != nullptr) {
            // Derived parameters are computed when the song loads, so the text may not give them.
            if (param->derived) {
                return fail(key.pos, quoted(key.text) + " of a " + info.name +
                                         " is derived when the song loads; give what it comes from instead");
            }
            position = param->position;
        } else if (key.text.size() >= 2 && key.text[0] == 'p') {
            int64_t raw = 0;
            if (!parseInt({key.text.substr(1), key.pos}, "a parameter position", 0, count - 1, raw)) return false;
            position = static_cast<int>(raw);
            for (const NodeParamInfo& candidate : info.params) {
                if (candidate.position == position) {
                    return fail(key.pos, quoted(key.text) + " of a " + info.name + " is " +
                                             (candidate.derived ? "derived when the song loads"
                                                                : "named: write " + quoted(candidate.name)));
                }
            }
        } else {
            std::string names;
            for (const NodeParamInfo& candidate : info.params) {
                if (!candidate.derived) names += (names.empty() ? "" : ", ") + std::string(candidate.name);
            }
            if (lfo) names += ", unipolar, bipolar";
            return fail(key.pos, "unknown parameter " + quoted(key.text) + " of a " + info.name + "; expected " +
                                     (names.empty() ? std::string("no parameters") : names) +
                                     (count > 0 ? " or p0..p" + std::to_string(count - 1) : ""));
        }
        if (i + 1 >= line.tokens.size()) return fail(key.pos, "expected a value after " + quoted(key.text));
        // Checked by position, so giving the same parameter twice on a line is refused with the
        // column of the first.
        if (node.valuePos[position].line > 0) {
            return fail(key.pos, quoted(key.text) + " is already given at column " +
                                     std::to_string(node.valuePos[position].column));
        }
        const Token& value = line.tokens[i + 1];
        // Parameters measured in samples take times with units, as parseTime reads them.
        if (param != nullptr && std::strcmp(param->unit, "samples") == 0) {
            double samples = 0.0;
            if (!parseTime(value, param->name, samples)) return false;
            node.block[position] = r(samples);
        } else if (!parseFloat(value, param != nullptr ? param->name : "a parameter value", node.block[position])) {
            return false;
        }
        // The value's place is kept for the duplicate check and for locate.
        node.valuePos[position] = value.pos;
    }
    return true;
}

bool Compiler::parseChannel(const Line& line) {
    const std::vector<Token>& tokens = line.tokens;
    if (tokens.size() < 2) return fail(tokens[0].pos, "expected 'channel' and a channel number 0..31");
    int64_t index = 0;
    // The channel number is limited here to 0..kChannelCount-1, so it can index channels_ and
    // channelPos_.
    if (!parseInt(tokens[1], "the channel number", 0, kChannelCount - 1, index)) return false;
    // Each channel may be set once; keys not given keep ChannelDesc's defaults.
    if (channelPos_[index].line > 0) {
        return fail(tokens[1].pos, "channel " + std::to_string(index) + " is already set at line " +
                                       std::to_string(channelPos_[index].line));
    }
    channelPos_[index] = tokens[1].pos;
    ChannelDesc& channel = channels_[index];
    for (size_t i = 2; i < tokens.size(); i += 2) {
        const Token& key = tokens[i];
        if (i + 1 >= tokens.size()) return fail(key.pos, "expected a value after " + quoted(key.text));
        const Token& value = tokens[i + 1];
        if (key.text == "volume") {
            if (!parseFloat(value, "the volume", channel.volume)) return false;
        } else if (key.text == "pan") {
            if (!parseFloat(value, "the pan", channel.pan)) return false;
        } else if (key.text == "send") {
            if (!parseFloat(value, "the send amount", channel.sendAmount)) return false;
        } else if (key.text == "bus") {
            int64_t bus = 0;
            // none stores -1 and master stores kMasterBus; any other int32 is stored for the
            // loader to judge.
            if (value.text == kNoBusWord) {
                bus = -1;
            } else if (value.text == kMasterBusWord) {
                bus = kMasterBus;
            } else if (!parseInt(value, "the send bus (or none, or master)", INT32_MIN, INT32_MAX, bus)) {
                return false;
            }
            channel.sendBus = static_cast<int32_t>(bus);
        } else {
            return fail(key.pos, "unknown channel key " + quoted(key.text) + "; expected volume, pan, send or bus");
        }
    }
    return true;
}

// Unlike node types, effect types are searched from type 0.
std::optional<EffectType> effectTypeNamed(std::string_view name) {
    for (int type = 0; type < kEffectTypeCount; ++type) {
        const EffectTypeInfo& info = effectTypeInfo(static_cast<EffectType>(type));
        if (info.process != nullptr && name == info.name) return static_cast<EffectType>(type);
    }
    return std::nullopt;
}

bool Compiler::parseBus() {
    const std::vector<Token>& tokens = line_.tokens;
    if (tokens.size() != 2) return fail(tokens[0].pos, "expected 'bus' and a bus number 0..7 or master");
    // Starts at kMasterBus, so the master word leaves it there; a number is limited to
    // 0..kMaxSendBuses-1.
    int64_t bus = kMasterBus;
    if (tokens[1].text != kMasterBusWord && !parseInt(tokens[1], "the bus number", 0, kMaxSendBuses - 1, bus)) {
        return false;
    }
    ParsedBus& target = buses_[bus];
    const std::string busName = bus == kMasterBus ? kMasterBusWord : std::to_string(bus);
    // Each bus may be defined once; its place also tells locate that it was.
    if (target.pos.line > 0) {
        return fail(tokens[1].pos,
                    "bus " + busName + " is already defined at line " + std::to_string(target.pos.line));
    }
    target.pos = tokens[1].pos;
    while (advanceInBlock()) {
        // Checked before the next unit line is parsed, so that line is the one refused.
        if (target.units.size() == kMaxUnitsPerBus) {
            return fail(line_.tokens[0].pos,
                        "bus " + busName + " holds at most " + std::to_string(kMaxUnitsPerBus) + " units");
        }
        ParsedUnit unit;
        if (!parseUnit(line_, unit)) return false;
        target.units.push_back(unit);
    }
    return !failed_;
}

bool Compiler::parseUnit(const Line& line, ParsedUnit& unit) {
    const std::vector<Token>& tokens = line.tokens;
    const std::optional<EffectType> type = effectTypeNamed(tokens[0].text);
    if (!type) {
        return fail(tokens[0].pos, "unknown effect " + quoted(tokens[0].text) + "; expected Distortion, Delay or "
                                                                                 "Compressor");
    }
    const EffectTypeInfo& info = effectTypeInfo(*type);
    unit.desc.type = *type;
    unit.pos = tokens[0].pos;
    for (size_t i = 1; i < tokens.size(); i += 2) {
        const Token& key = tokens[i];
        if (i + 1 >= tokens.size()) return fail(key.pos, "expected a value after " + quoted(key.text));
        const Token& value = tokens[i + 1];
        // gain and pan are fields of the unit, not of its parameter block.
        if (key.text == "gain") {
            if (!parseFloat(value, "the gain", unit.desc.gain)) return false;
            continue;
        }
        if (key.text == "pan") {
            if (!parseFloat(value, "the pan", unit.desc.pan)) return false;
            continue;
        }
        int position = -1;
        for (const EffectParamInfo& param : info.params) {
            // A named parameter gives its index; pN is tried only when no name matched.
            if (key.text == param.name) position = param.index;
        }
        if (position < 0 && key.text.size() >= 2 && key.text[0] == 'p') {
            int64_t raw = 0;
            if (!parseInt({key.text.substr(1), key.pos}, "a parameter position", 0, kEffectParamCount - 1, raw)) {
                return false;
            }
            position = static_cast<int>(raw);
            for (const EffectParamInfo& param : info.params) {
                // A position that has a name must be written by that name.
                if (param.index == position) return fail(key.pos, quoted(key.text) + " is named: write " + quoted(param.name));
            }
        }
        if (position < 0) {
            std::string names = "gain, pan";
            for (const EffectParamInfo& param : info.params) names += ", " + std::string(param.name);
            return fail(key.pos, "unknown parameter " + quoted(key.text) + " of a " + info.name + "; expected " + names +
                                     " or p0..p15");
        }
        // Each parameter index may be given once per unit.
        if (unit.valuePos[position].line > 0) return fail(key.pos, quoted(key.text) + " is already given");
        if (!parseFloat(value, "a parameter value", unit.desc.params[position])) return false;
        unit.valuePos[position] = value.pos;
    }
    return true;
}

bool Compiler::parsePattern() {
    const std::vector<Token>& tokens = line_.tokens;
    // Exactly four words: pattern, the name, tracks and the count.
    if (tokens.size() != 4 || tokens[2].text != "tracks") {
        return fail(tokens[0].pos, "expected 'pattern NAME tracks N'");
    }
    if (patterns_.size() == kMaxPatterns) {
        return fail(tokens[0].pos, "a song holds at most " + std::to_string(kMaxPatterns) + " patterns");
    }
    ParsedPattern pattern;
    pattern.pos = tokens[1].pos;
    if (!parseName(tokens[1], "a pattern name", pattern.name)) return false;
    const auto [known, added] = patternIndex_.try_emplace(pattern.name, patterns_.size());
    if (!added) {
        return fail(pattern.pos, "pattern " + quoted(pattern.name) + " is already defined at line " +
                                     std::to_string(patterns_[known->second].pos.line));
    }
    int64_t trackCount = 0;
    // The track count is limited here to 0..kTrackCount.
    if (!parseInt(tokens[3], "the track count", 0, kTrackCount, trackCount)) return false;
    pattern.trackCount = static_cast<int>(trackCount);
    pattern.tracks.resize(pattern.trackCount);
    // The line that wrote each row, 0 while unwritten; local to this pattern, so rows repeat
    // freely across patterns.
    std::vector<int> rowLines(kRowsPerPattern, 0);
    while (advanceInBlock()) {
        if (!parseRow(line_, pattern, rowLines)) return false;
    }
    patterns_.push_back(std::move(pattern));
    return !failed_;
}

bool Compiler::parseRow(const Line& line, ParsedPattern& pattern, std::vector<int>& rowLines) {
    const std::vector<Token>& tokens = line.tokens;
    int64_t row = 0;
    if (!parseInt(tokens[0], "a row number", 0, kRowsPerPattern - 1, row)) {
        // Appended to parseInt's message, which already says what was found.
        error_.message += " (a pattern line is a row number, then its cells, each after a '|')";
        return false;
    }
    if (rowLines[row] != 0) {
        return fail(tokens[0].pos, "row " + std::to_string(row) + " is already written at line " +
                                       std::to_string(rowLines[row]));
    }
    rowLines[row] = tokens[0].pos.line;
    size_t i = 1;
    int track = 0;
    // After the row number, each cell is a '|' followed by the words up to the next '|'.
    while (i < tokens.size()) {
        if (tokens[i].text != "|") return fail(tokens[i].pos, "expected '|' before a cell, found " + quoted(tokens[i].text));
        const Pos barPos = tokens[i].pos;
        std::vector<Token> cellTokens;
        for (++i; i < tokens.size() && tokens[i].text != "|"; ++i) cellTokens.push_back(tokens[i]);
        // A '|' with nothing after it ends the row, so "4 | C-5 lead | off |" holds two cells. An
        // empty cell between two bars is parsed and stores nothing.
        if (cellTokens.empty() && i >= tokens.size()) break;  // a closing '|'
        if (track >= pattern.trackCount) {
            return fail(barPos, "more cells than the pattern's " + std::to_string(pattern.trackCount) + " tracks");
        }
        ParsedCell cell;
        cell.row = static_cast<int>(row);
        cell.pos = cellTokens.empty() ? barPos : cellTokens[0].pos;
        if (!parseCell(cellTokens, cell)) return false;
        // Empty cells store nothing but still use up a track, so later cells keep their track
        // numbers.
        if (!cell.records.empty()) pattern.tracks[track].push_back(cell);
        ++track;
    }
    return true;
}

bool Compiler::parseInstrumentRef(const Token& token, uint8_t& index) {
    if (!token.text.empty() && token.text[0] == '@') {
        int64_t raw = 0;
        // @N takes any slot 0..255, defined or not; the loader judges it.
        if (!parseInt({token.text.substr(1), token.pos}, "an instrument index", 0, 255, raw)) return false;
        index = static_cast<uint8_t>(raw);
        return true;
    }
    const auto known = instrumentIndex_.find(std::string(token.text));
    if (known != instrumentIndex_.end()) {
        // A name maps to its definition index, which is its slot in the stream.
        index = static_cast<uint8_t>(known->second);
        return true;
    }
    return fail(token.pos, "unknown instrument " + quoted(token.text) +
                               "; expected the name of an instrument defined above, or @N for slot N");
}

bool Compiler::parseCell(const std::vector<Token>& tokens, ParsedCell& cell) {
    // A lone ., --- or ... is a rest and stores no record.
    if (tokens.size() == 1 && (tokens[0].text == "." || tokens[0].text == "---" || tokens[0].text == "...")) {
        return true;
    }
    const auto row = static_cast<uint8_t>(cell.row);
    const bool stacked = !tokens.empty() && tokens[0].text == kStackWord;
    for (size_t i = stacked ? 1 : 0; i < tokens.size(); ++i) {
        const Token& word = tokens[i];
        // A record that ends the track must be the cell's last.
        if (cell.endsTrack) return fail(word.pos, "nothing can follow a record that ends the track");
        // Without stack, a second command in one cell is refused.
        if (!stacked && !cell.records.empty()) {
            return fail(word.pos, "a cell plays one command, and " + quoted(word.text) +
                                      " would replace the one before it: give it a row of its own (or write "
                                      "'stack' first to store both records, of which only the last plays)");
        }
        const int note = parseNoteName(word.text);
        if (note >= 0) {
            if (i + 1 >= tokens.size()) return fail(word.pos, "expected an instrument after the note " + quoted(word.text));
            uint8_t instrument = 0;
            if (!parseInstrumentRef(tokens[++i], instrument)) return false;
            cell.records.push_back({row, RowCommand::NoteOn, static_cast<uint8_t>(note), instrument, 0});
            // Instrument 255 (written @255) marks the record as ending the track.
            cell.endsTrack = instrument == 255;
            continue;
        }
        if (word.text == kRetriggerWord) {
            uint8_t instrument = 0;
            // The next word is taken as an instrument only when it is neither a note nor a
            // reserved word, so "retrig off" keeps off as its own command; without one the
            // instrument is 0.
            if (i + 1 < tokens.size() && parseNoteName(tokens[i + 1].text) < 0 && !isReservedWord(tokens[i + 1].text)) {
                if (!parseInstrumentRef(tokens[++i], instrument)) return false;
            }
            cell.records.push_back({row, RowCommand::NoteOn, 255, instrument, 0});
            cell.endsTrack = instrument == 255;
            continue;
        }
        if (word.text == kReleaseWord) {
            cell.records.push_back({row, RowCommand::Release, 255, 0, 0});
            continue;
        }
        if (word.text == kRawCommandWord) {
            if (i + 1 >= tokens.size()) return fail(word.pos, "expected a command number after 'cmd' (N or N:PARAM)");
            const Token& value = tokens[++i];
            const size_t colon = value.text.find(':');
            int64_t command = 0;
            // The command is the text before the colon, or the whole token when there is none.
            if (!parseInt({value.text.substr(0, colon), value.pos}, "the command number", 0, 255, command)) return false;
            // Command 1 is refused, since notes and retrig write it themselves.
            if (command == 1) return fail(value.pos, "command 1 is a note: write the note, or retrig");
            int64_t param = 0;
            if (colon != std::string_view::npos) {
                if (!hasParam(static_cast<RowCommand>(command))) {
                    return fail(value.pos, "command " + std::to_string(command) + " carries no parameter");
                }
                // The parameter's column is just after the colon, so its errors point at it.
                const Pos paramPos{value.pos.line, value.pos.column + static_cast<int>(colon) + 1};
                // Allowed from INT32_MIN to UINT32_MAX so both spellings fit 32 bits: N:-1 and
                // N:4294967295 store the same bits.
                if (!parseInt({value.text.substr(colon + 1), paramPos}, "the parameter", INT32_MIN, UINT32_MAX, param)) {
                    return false;
                }
            }
            // The parameter's 32 bits, written signed or unsigned.
            const auto bits = static_cast<int32_t>(static_cast<uint32_t>(param));
            cell.records.push_back({row, static_cast<RowCommand>(command), 255, 0, bits});
            // A raw command 255 ends the track, like instrument 255 on a note.
            cell.endsTrack = command == 255;
            continue;
        }
        const SlideWord* slide = nullptr;
        for (const SlideWord& candidate : kSlideWords) {
            if (word.text == candidate.word) slide = &candidate;
        }
        // A word shaped like a note but outside the playable range gets its own message.
        if (slide == nullptr && looksLikeNote(word.text)) {
            return fail(word.pos, "the note " + quoted(word.text) + " is outside " + noteName(0) + ".." +
                                      noteName(kMaxNote) + ", the notes a song can play");
        }
        if (slide == nullptr) {
            return fail(word.pos, "expected a note (such as C-5 or F#6) and an instrument, retrig, off, a slide "
                                  "(pitchUp, pitchDown, volUp, volDown, vol, pan) or cmd; found " +
                                      quoted(word.text));
        }
        if (i + 1 >= tokens.size()) {
            return fail(word.pos, "expected AMOUNT/ROWS after " + quoted(word.text) + ", such as 7/4");
        }
        const Token& value = tokens[++i];
        const size_t slash = value.text.find('/');
        if (slash == std::string_view::npos) {
            return fail(value.pos, "expected AMOUNT/ROWS after " + quoted(word.text) + ", such as 7/4; found " +
                                       quoted(value.text));
        }
        int64_t amount = 0;
        int64_t rows = 0;
        const Pos rowsPos{value.pos.line, value.pos.column + static_cast<int>(slash) + 1};
        // The amount is limited to 0..kMaxSlideAmount and the rows to 0..kMaxSlideRows; the rows'
        // errors point just after the slash.
        if (!parseInt({value.text.substr(0, slash), value.pos}, "the amount", 0, kMaxSlideAmount, amount) ||
            !parseInt({value.text.substr(slash + 1), rowsPos}, "the length in rows", 0, kMaxSlideRows, rows)) {
            return false;
        }
        // The amount goes above bit 6 and the rows below it: 7/4 gives 7 * 64 + 4 = 452.
        cell.records.push_back({row, slide->command, 255, 0, static_cast<int32_t>((amount << 6) | rows)});
    }
    return true;
}

bool Compiler::parseOrder(const Line& line) {
    // The place of the first order line, for refusals about the order list as a whole; later order
    // lines append to it.
    if (orderPos_.line == 0) orderPos_ = line.tokens[0].pos;
    for (size_t i = 1; i < line.tokens.size(); ++i) {
        const Token& token = line.tokens[i];
        const size_t star = token.text.find('*');
        const std::string_view name = token.text.substr(0, star);
        int64_t repeat = 1;
        if (star != std::string_view::npos) {
            const Pos countPos{token.pos.line, token.pos.column + static_cast<int>(star) + 1};
            // NAME*N repeats an entry N times, N in 1..kMaxOrders.
            if (!parseInt({token.text.substr(star + 1), countPos}, "the repeat count", 1, kMaxOrders, repeat)) {
                return false;
            }
        }
        int64_t pattern = -1;
        if (!name.empty() && name[0] == '@') {
            // @N takes any int32 index; the loader judges it.
            if (!parseInt({name.substr(1), token.pos}, "a pattern index", INT32_MIN, INT32_MAX, pattern)) return false;
        } else {
            const auto known = patternIndex_.find(std::string(name));
            if (known != patternIndex_.end()) pattern = static_cast<int64_t>(known->second);
            if (pattern < 0) {
                return fail(token.pos, "unknown pattern " + quoted(name) +
                                           "; expected the name of a pattern defined above, or @N for pattern N");
            }
        }
        // Checked in 64 bits before any repeat is pushed. Example: "verse*3 @0" appends three
        // entries of verse, then pattern 0.
        if (static_cast<int64_t>(orders_.size()) + repeat > kMaxOrders) {
            return fail(token.pos, "the order list holds at most " + std::to_string(kMaxOrders) + " entries");
        }
        for (int64_t k = 0; k < repeat; ++k) orders_.push_back({static_cast<int32_t>(pattern), token.pos});
    }
    return true;
}

bool Compiler::buildNode(const ParsedNode& parsed, NodeDesc& desc, std::vector<const ParsedNode*>& preorder) {
    const NodeTypeInfo& info = nodeTypeInfo(parsed.type);
    // Pushed before its inputs, so preorder holds the node, its A subtree, then its B subtree, the
    // stream's order of records.
    preorder.push_back(&parsed);
    desc.type = parsed.type;
    // Bit 0 says input A is present, bit 1 input B.
    desc.flags = static_cast<uint8_t>((parsed.a ? 1 : 0) | (parsed.b ? 2 : 0));
    const int count = nodeParamCount(parsed.type);
    desc.block.assign(parsed.block.begin(), parsed.block.begin() + count);
    if (info.group == NodeGroup::Lfo) {
        // Slot 2 of an LFO's block is its phase; the stream tells polarity by the phase being
        // above 1.
        float& phase = desc.block[2];
        if (parsed.unipolar) {
            phase = r(static_cast<double>(phase) + kUnipolarPhaseOffset);
            if (!(phase > 1.0f)) {
                // The phase's own place when it was given, else the node's.
                return fail(parsed.valuePos[2].line > 0 ? parsed.valuePos[2] : parsed.pos,
                            "a unipolar LFO's phase must be above -99 (it is stored as phase + 100)");
            }
        } else if (phase > 1.0f) {
            return fail(parsed.valuePos[2], "a bipolar LFO's phase is at most 1 (above 1 the stream means unipolar)");
        }
    }
    // Values derived at load: writers store the reciprocals of the Adsr lengths.
    if (parsed.type == NodeType::Adsr) {
        // Slots 13 to 15 receive the reciprocals of slots 0 to 2.
        for (int k = 0; k < 3; ++k) desc.block[13 + k] = 1.0f / desc.block[k];
    }
    // The required inputs are checked only here, once the whole tree has been read.
    if (info.requiredInputs == RequiredInputs::Both && (!parsed.a || !parsed.b)) {
        return fail(parsed.pos, std::string("a ") + info.name + " needs two inputs, A and B: indent two nodes under it");
    }
    if (info.requiredInputs == RequiredInputs::InputA && !parsed.a) {
        return fail(parsed.pos, std::string("a ") + info.name + " needs an input A: indent a node under it");
    }
    desc.children.clear();
    // Only present inputs are written, A before B; the flags tell the loader which they are.
    for (const std::unique_ptr<ParsedNode>* child : {&parsed.a, &parsed.b}) {
        if (!*child) continue;
        desc.children.emplace_back();
        if (!buildNode(**child, desc.children.back(), preorder)) return false;
    }
    return true;
}

bool Compiler::buildSong(SongDesc& song) {
    song.bpm = bpm_;
    song.speed = speed_;
    for (size_t k = 0; k < instruments_.size(); ++k) {
        ParsedInstrument& parsed = instruments_[k];
        InstrumentDesc instrument;
        instrument.amp = parsed.amp;
        instrument.filter = parsed.filter;
        instrument.hasTree = parsed.root != nullptr;
        // Only the last instrument may lack a tree; it marks where the list ends.
        if (!instrument.hasTree && k + 1 < instruments_.size()) {
            return fail(parsed.pos, "instrument " + quoted(parsed.name) +
                                        " has no tree: only the last instrument may go without one");
        }
        // Fills the instrument's preorder, which locate reads for the loader's node indexes.
        if (instrument.hasTree && !buildNode(*parsed.root, instrument.tree, parsed.preorder)) return false;
        song.instruments.push_back(std::move(instrument));
    }
    if (instrumentCount_) {
        const auto listed = static_cast<int32_t>(instruments_.size());
        if (*instrumentCount_ < listed) {
            return fail(instrumentCountPos_, "the instrument count is below the " + std::to_string(listed) +
                                                 " instruments defined");
        }
        // A count above the instruments defined needs a last instrument without a tree.
        if (*instrumentCount_ > listed && (instruments_.empty() || instruments_.back().root)) {
            return fail(instrumentCountPos_, "a count above the instruments defined needs a last instrument "
                                             "without a tree, where the list ends");
        }
        song.instrumentCount = *instrumentCount_;
    }
    song.channels = channels_;
    song.sendBusCount = sendBusCount_;
    for (int bus = 0; bus < kBusCount; ++bus) {
        for (const ParsedUnit& unit : buses_[bus].units) song.buses[bus].push_back(unit.desc);
    }
    for (const ParsedPattern& parsed : patterns_) {
        PatternDesc pattern;
        for (const std::vector<ParsedCell>& cells : parsed.tracks) {
            std::vector<const ParsedCell*> order;
            const ParsedCell* ending = nullptr;
            for (const ParsedCell& cell : cells) {
                // The cell that ends the track is set aside; a second one is refused.
                if (!cell.endsTrack) {
                    order.push_back(&cell);
                } else if (ending != nullptr) {
                    return fail(cell.pos, "a track can end early only once (it already ends at row " +
                                              std::to_string(ending->row) + ")");
                } else {
                    ending = &cell;
                }
            }
            // Cells are put in row order, whatever order the rows were written in.
            std::stable_sort(order.begin(), order.end(), [](const ParsedCell* a, const ParsedCell* b) {
                return a->row < b->row;
            });
            // The cell that ends the track comes last, whatever its row.
            if (ending != nullptr) order.push_back(ending);
            std::vector<CellDesc> track;
            // Each track is the records of its cells, one after another.
            for (const ParsedCell* cell : order) track.insert(track.end(), cell->records.begin(), cell->records.end());
            pattern.tracks.push_back(std::move(track));
        }
        song.patterns.push_back(std::move(pattern));
    }
    for (const OrderEntry& entry : orders_) song.orders.push_back(entry.pattern);
    return true;
}

Pos Compiler::locate(const LoadError& error) const {
    const LoadPlace& place = error.place;
    // Takes a recorded place, else the fallback, when the text never gave that value.
    auto or_ = [](Pos pos, Pos fallback) { return pos.line > 0 ? pos : fallback; };
    // An offset of 8 or more in SYNP is put at speed, anything before at bpm.
    if (error.section == "SYNP") return or_(error.offset >= 8 ? speedPos_ : bpmPos_, endPos_);
    if (place.instrument >= 0 && static_cast<size_t>(place.instrument) < instruments_.size()) {
        const ParsedInstrument& instrument = instruments_[place.instrument];
        // The loader's node index is the preorder index, which leads back to the node and the
        // place of the value.
        if (place.node >= 0 && static_cast<size_t>(place.node) < instrument.preorder.size()) {
            const ParsedNode& node = *instrument.preorder[place.node];
            if (place.param >= 0 && place.param < kBlockSize) return or_(node.valuePos[place.param], node.pos);
            return node.pos;
        }
        return instrument.pos;
    }
    // An INST refusal about no single instrument goes to the instrument count, else the last
    // instrument, else the end.
    if (error.section == "INST") {
        return or_(instrumentCountPos_, instruments_.empty() ? endPos_ : instruments_.back().pos);
    }
    if (place.channel >= 0) return or_(channelPos_[place.channel], endPos_);
    if (place.bus >= 0 && place.bus < kBusCount) {
        const ParsedBus& bus = buses_[place.bus];
        if (place.unit >= 0 && static_cast<size_t>(place.unit) < bus.units.size()) {
            const ParsedUnit& unit = bus.units[place.unit];
            if (place.param >= 0 && place.param < kEffectParamCount) return or_(unit.valuePos[place.param], unit.pos);
            return unit.pos;
        }
        return or_(bus.pos, endPos_);
    }
    if (error.section == "SFX ") return or_(sendBusPos_, endPos_);
    if (place.pattern >= 0 && static_cast<size_t>(place.pattern) < patterns_.size()) {
        const ParsedPattern& pattern = patterns_[place.pattern];
        if (place.track >= 0 && static_cast<size_t>(place.track) < pattern.tracks.size()) {
            // Cells are kept only when they hold records, so the cell of the loader's row is found
            // by searching; otherwise the pattern's header.
            for (const ParsedCell& cell : pattern.tracks[place.track]) {
                if (cell.row == place.row) return cell.pos;
            }
        }
        return pattern.pos;
    }
    if (error.section == "PAT ") return patterns_.empty() ? endPos_ : patterns_.back().pos;
    // Each order entry keeps its token's place, shared by repeats.
    if (place.order >= 0 && static_cast<size_t>(place.order) < orders_.size()) return orders_[place.order].pos;
    return or_(orderPos_, endPos_);
}

}  // namespace

}  // namespace songtext

bool compileSongText(std::string_view text, const std::string& fileName, std::vector<uint8_t>& stream,
                     TextError& error, SongNames* names, std::vector<TextError>* warnings) {
    songtext::Compiler compiler(text, fileName);
    if (!compiler.compile(stream, error, warnings)) return false;
    // Names are given only on success.
    if (names != nullptr) *names = compiler.names();
    return true;
}
