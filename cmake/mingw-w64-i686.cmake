# Cross build of the 32-bit Windows console programs with Debian's MinGW-w64, POSIX-threads
# variant (the win32 variant has no std::thread or std::mutex). Programs that run at build or
# test time (song compilation, test discovery, the tests) run under Wine through wine_run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)  # GoogleTest's project also enables C
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked: with only static libgcc and libstdc++ the programs would still need
# libwinpthread-1.dll beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CLI11 is header-only: the host's headers serve the target too (see cli11-cross/).
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cli11-cross CACHE PATH "CLI11's package configuration")
# No GoogleTest library is built for this target: the tests compile Debian's sources.
set(TRELLIS_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)
