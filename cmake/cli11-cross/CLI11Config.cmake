# CLI11 for a cross build. The library is header-only, so the host's headers serve every
# target, but the host package's include directory is /usr/include, whose C library headers
# must not reach another target's compiler: only CLI11's own folder is exposed, through a link
# in the build tree.
if(NOT TARGET CLI11::CLI11)
  if(NOT EXISTS /usr/include/CLI/CLI.hpp)
    set(CLI11_FOUND FALSE)
    set(CLI11_NOT_FOUND_MESSAGE "CLI11's headers are missing (Debian package libcli11-dev)")
    return()
  endif()
  set(_cli11_root ${CMAKE_BINARY_DIR}/include/cli11)
  file(MAKE_DIRECTORY ${_cli11_root})
  if(NOT EXISTS ${_cli11_root}/CLI)
    file(CREATE_LINK /usr/include/CLI ${_cli11_root}/CLI SYMBOLIC)
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_cli11_root})
endif()
