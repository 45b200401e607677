// Packs a song stream for embedding in a player (see player/song_unpack.h), and checks that the
// packed form unpacks to the same bytes before writing it.
// Usage: pack_song SONG PACKED
#include <cstdint>
#include <cstdio>
#include <vector>

#include "player/song_pack.h"
#include "player/song_unpack.h"

namespace {

// Appends the whole file to `bytes` in 64 KiB reads. Only a read error makes it false, not end of
// file, and bytes read before an error stay appended.
bool readFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// False when the file cannot be opened, when fewer bytes were written than asked, or when closing
// fails; fclose runs even after a short write.
bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

// Exits with 2 for wrong usage and 1 for any read, size, check or write failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_song SONG PACKED\n");
        return 2;
    }
    std::vector<uint8_t> song;
    if (!readFile(argv[1], song)) {
        std::fprintf(stderr, "pack_song: cannot read %s\n", argv[1]);
        return 1;
    }
    // The packed form stores the length in four bytes, so a larger input could not be described.
    if (song.size() > UINT32_MAX) {
        std::fprintf(stderr, "pack_song: %s is larger than 4 GiB\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> packed = packSong(song.data(), song.size());
    std::vector<uint8_t> check(song.size());
    // Round trip before writing: the stored length must match, unpacking must succeed, and the
    // result must equal the input byte for byte.
    if (packedSongLength(packed.data(), packed.size()) != song.size() ||
        !unpackSong(packed.data(), packed.size(), check.data()) || check != song) {
        std::fprintf(stderr, "pack_song: the packed form of %s does not unpack to it\n", argv[1]);
        return 1;
    }
    if (!writeFile(argv[2], packed)) {
        std::fprintf(stderr, "pack_song: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
