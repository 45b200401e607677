// TODO(loader): read the file and report the loader's reason.
#include "tools/song_file.h"

bool readSongFile(const std::string&, std::vector<uint8_t>&) { return false; }
SongPtr loadSongFile(const std::string&) { return nullptr; }
