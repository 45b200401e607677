// The project's songs as the build compiled them from songs/*.txt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/tool_files.h"

namespace song_files {

// The path of a compiled song: "tour" -> BUILD/songs/tour.song.
inline std::string songPath(const std::string& name) { return std::string(TRELLIS_SONG_DIR) + "/" + name + ".song"; }

// The stream of a compiled song; empty when the build has not made it.
inline std::vector<uint8_t> songStream(const std::string& name) { return tool_files::readFile(songPath(name)); }

}  // namespace song_files
