// A forward-only, bounds-checked little-endian reader over a song stream.
//
// The first failure sticks: it records the section being read, the byte offset of the field at
// fault and a message, and every later read returns 0 without moving. Callers can therefore
// read a few fields in a row and test ok() once. A terse build (TRELLIS_TERSE, the player's)
// keeps no message: the reason is given as a function that only a build with texts calls, so
// neither the texts nor the code that formats them reach the terse program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Where in the song the field being read belongs, in the song's own terms; -1 where a level does
// not apply. Tools that write streams from another form use it to point at their own source.
struct LoadPlace {
    int instrument = -1;
    int node = -1;  // the node's place in its instrument's tree, in stream order from 0
    int bus = -1;
    int unit = -1;  // the unit's place in its bus from 0
    int channel = -1;
    int pattern = -1;
    int track = -1;
    int row = -1;
    int order = -1;
    int param = -1;  // a node's or unit's parameter, by its position in the stored block
};

class StreamReader {
public:
    StreamReader(const uint8_t* data, size_t length) : data_(data), length_(data != nullptr ? length : 0) {}

    bool ok() const { return !failed_; }
    size_t position() const { return position_; }
    size_t remaining() const { return length_ - position_; }

    // The section named in any later failure: a four-character tag such as "PAT ", kept as
    // given (a string literal). Clears the place within the song.
    void setSection(const char* section) {
        section_ = section;
        place_ = LoadPlace{};
    }
    // The place named in any later failure; the caller keeps it up to date.
    LoadPlace& place() { return place_; }
    const char* section() const { return section_; }

    // The failure, if any.
    const char* errorSection() const { return errorSection_; }
    size_t errorOffset() const { return errorOffset_; }
#ifndef TRELLIS_TERSE
    const std::string& errorMessage() const { return errorMessage_; }
#endif
    const LoadPlace& errorPlace() const { return errorPlace_; }

    // Records a failure at `offset` unless one is already recorded; describe() returns the
    // message (a std::string or a string literal). Returns false so that callers can write
    // `return reader.fail(...)`.
    template <typename Describe>
    bool fail(size_t offset, [[maybe_unused]] Describe&& describe) {
        if (failed_) return false;
#ifndef TRELLIS_TERSE
        errorMessage_ = describe();  // first: the text may quote the stream, which a failure hides
#endif
        failed_ = true;
        errorSection_ = section_;
        errorPlace_ = place_;
        errorOffset_ = offset;
        return false;
    }

    uint8_t byte() {
        const uint8_t* p = take(1, "a byte");
        return p != nullptr ? p[0] : 0;
    }

    int32_t int32() {
        const uint8_t* p = take(4, "an int32");
        if (p == nullptr) return 0;
        const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        return static_cast<int32_t>(bits);
    }

    float float32() {
        const uint32_t bits = static_cast<uint32_t>(int32());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return ok() ? value : 0.0f;
    }

    // Consumes a four-byte tag, which must be `tag`: the stream's tags are checked where the
    // format places them, so that a damaged stream or another kind of file is named as such.
    bool tag(const char (&tag)[5]) {
        const size_t offset = position_;
        const uint8_t* p = take(4, "a four-byte tag");
        if (p == nullptr) return false;
        if (std::memcmp(p, tag, 4) == 0) return true;
        return fail(offset,
                    [&] { return std::string("expected the tag '") + tag + "', found '" + printable(p, 4) + "'"; });
    }

    // The next `count` bytes (fewer at the end) as text; consumes nothing.
    std::string upcoming(size_t count) const {
        return failed_ ? std::string() : printable(data_ + position_, count < remaining() ? count : remaining());
    }

    // Bytes as text, with anything but printable ASCII as \xNN.
    static std::string printable(const uint8_t* p, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\'') {
                text += static_cast<char>(p[i]);
            } else {
                const char* digits = "0123456789abcdef";
                text += std::string("\\x") + digits[p[i] >> 4] + digits[p[i] & 15];
            }
        }
        return text;
    }

    // True when the next four bytes are `tag` exactly; consumes nothing.
    bool peekTag(const char (&tag)[5]) const {
        return !failed_ && remaining() >= 4 && std::memcmp(data_ + position_, tag, 4) == 0;
    }

private:
    const uint8_t* take(size_t count, const char* what) {
        if (failed_) return nullptr;
        if (remaining() < count) {
            fail(position_, [&] {
                return std::string("stream ends while reading ") + what + " (" + std::to_string(remaining()) + " of " +
                       std::to_string(count) + " bytes left)";
            });
            return nullptr;
        }
        const uint8_t* p = data_ + position_;
        position_ += count;
        return p;
    }

    const uint8_t* data_;
    size_t length_;
    size_t position_ = 0;
    bool failed_ = false;
    const char* section_ = "SYNP";
    LoadPlace place_;
    const char* errorSection_ = "";
    LoadPlace errorPlace_;
    size_t errorOffset_ = 0;
#ifndef TRELLIS_TERSE
    std::string errorMessage_;
#endif
};
