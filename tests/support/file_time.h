// Giving a file a modification time to the millisecond. std::filesystem does it on POSIX
// systems; MinGW's libstdc++ reads and sets file times in whole seconds, so on Windows the
// file's own time is read and set.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace file_time {

#ifdef _WIN32

using Stamp = uint64_t;  // FILETIME: 100 ns since 1601

// The file's modification time; 0 if it cannot be read.
inline Stamp modified(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) return 0;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Sets the modification time to `base` + `offset`; false on failure.
inline bool setModified(const std::string& path, Stamp base, std::chrono::milliseconds offset) {
    const uint64_t ticks = base + static_cast<uint64_t>(offset.count()) * 10000;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool set = SetFileTime(file, nullptr, nullptr, &time) != 0;
    return CloseHandle(file) != 0 && set;
}

#else

using Stamp = std::filesystem::file_time_type;

inline Stamp modified(const std::string& path) { return std::filesystem::last_write_time(path); }

inline bool setModified(const std::string& path, Stamp base, std::chrono::milliseconds offset) {
    std::filesystem::last_write_time(path, base + offset);
    return true;
}

#endif

}  // namespace file_time
