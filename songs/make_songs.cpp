// Writes the project's songs as stream files: make_songs OUTDIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "songs/songs.h"

namespace {

// Writes the bytes to the path, truncating any existing file, and returns false after naming the
// path on stderr.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked only after close, so a failed open, write or final flush all show up here as a
    // failed stream.
    if (!out) {
        std::fprintf(stderr, "make_songs: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_songs OUTDIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    // The && chain stops at the first file that fails, leaving the later songs unwritten and the
    // exit status 1.
    const bool ok = writeFile(dir + "/demo.song", writeSongStream(songs::demoSong())) &&
                    writeFile(dir + "/short.song", writeSongStream(songs::shortSong())) &&
                    writeFile(dir + "/tour.song", writeSongStream(songs::tourSong()));
    return ok ? 0 : 1;
}
