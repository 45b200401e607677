#include "player/song_pack.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kWindow = 65535;  // the farthest offset a sequence can name
constexpr int kHashBits = 14;
constexpr int kMaxCandidates = 256;  // earlier places with the same hash tried per position

// A count's extra bytes, for a count whose token field is 15.
void writeExtra(std::vector<uint8_t>& out, size_t count) {
    if (count < 15) return;
    for (count -= 15; count >= 255; count -= 255) out.push_back(255);
    out.push_back(static_cast<uint8_t>(count));
}

// One sequence: `literalCount` bytes from `literals`, then, when `match` is not 0, a match of
// that length starting `offset` bytes back.
void writeSequence(std::vector<uint8_t>& out, const uint8_t* literals, size_t literalCount, size_t offset,
                   size_t match) {
    const size_t matchField = match != 0 ? match - kMinMatch : 0;
    out.push_back(static_cast<uint8_t>(std::min<size_t>(literalCount, 15) << 4 | std::min<size_t>(matchField, 15)));
    writeExtra(out, literalCount);
    out.insert(out.end(), literals, literals + literalCount);
    if (match == 0) return;
    out.push_back(static_cast<uint8_t>(offset & 0xFF));
    out.push_back(static_cast<uint8_t>(offset >> 8));
    writeExtra(out, matchField);
}

}  // namespace

std::vector<uint8_t> packSong(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(length >> shift));

    // head[h]: the last place whose next four bytes hash to h; chain[i]: the place before i.
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> head(size_t{1} << kHashBits, kNone);
    std::vector<size_t> chain(length, kNone);
    auto hash = [&](size_t i) {
        const uint32_t bytes = static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                               static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
        return (bytes * 2654435761u) >> (32 - kHashBits);
    };
    auto remember = [&](size_t i) {
        if (i + kMinMatch > length) return;
        const uint32_t h = hash(i);
        chain[i] = head[h];
        head[h] = i;
    };

    size_t pending = 0;  // the first byte not written yet
    size_t i = 0;
    while (i + kMinMatch <= length) {
        size_t best = 0;
        size_t bestOffset = 0;
        int candidates = kMaxCandidates;
        for (size_t j = head[hash(i)]; j != kNone && i - j <= kWindow && candidates-- > 0; j = chain[j]) {
            size_t n = 0;
            while (i + n < length && data[j + n] == data[i + n]) ++n;
            if (n > best) {
                best = n;
                bestOffset = i - j;
            }
        }
        if (best < kMinMatch) {
            remember(i++);
            continue;
        }
        writeSequence(out, data + pending, i - pending, bestOffset, best);
        for (size_t end = i + best; i < end; ++i) remember(i);
        pending = i;
    }
    if (pending < length) writeSequence(out, data + pending, length - pending, 0, 0);
    return out;
}
