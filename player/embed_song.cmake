# Turns a file (the packed song stream, see song_unpack.h) into a C++ source that defines
# kEmbeddedSong and kEmbeddedSongLength. Run as:
#   cmake -DSONG_FILE=in -DOUTPUT_FILE=out.cpp -P embed_song.cmake
# An empty SONG_FILE embeds nothing (the player then only prints its banner).
if(NOT OUTPUT_FILE)
  message(FATAL_ERROR "embed_song.cmake: OUTPUT_FILE is not set")
endif()

set(hex "")
if(SONG_FILE)
  if(NOT EXISTS "${SONG_FILE}")
    message(FATAL_ERROR "embed_song.cmake: ${SONG_FILE} does not exist")
  endif()
  file(READ "${SONG_FILE}" hex HEX)
endif()
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")

if(byteCount EQUAL 0)
  set(bytes "0")
else()
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 sixteen)
  string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
endif()

file(WRITE "${OUTPUT_FILE}.tmp" "// Generated from ${SONG_FILE} by embed_song.cmake; do not edit.
#include <cstddef>
#include <cstdint>

extern const uint8_t kEmbeddedSong[];
extern const size_t kEmbeddedSongLength;

const uint8_t kEmbeddedSong[] = {
    ${bytes}
};
const size_t kEmbeddedSongLength = ${byteCount};
")
file(COPY_FILE "${OUTPUT_FILE}.tmp" "${OUTPUT_FILE}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT_FILE}.tmp")
