// A terse build (TRELLIS_TERSE: the player, which prints nothing but its banner) keeps no text
// that only names or explains: refusal reasons are never formatted (see ParamProblem and
// StreamReader::fail), and the type tables leave out names and parameter lists. The helpers
// below keep a table's rows the same in both builds.
#pragma once

#include <cstddef>
#include <span>

#ifdef TRELLIS_TERSE
inline constexpr bool kTerseBuild = true;
#else
inline constexpr bool kTerseBuild = false;
#endif

// The name; "" in a terse build.
constexpr const char* named(const char* name) { return kTerseBuild ? "" : name; }

// The list; an empty one in a terse build.
template <typename T>
constexpr std::span<const T> listed(std::span<const T> list) {
    return kTerseBuild ? std::span<const T>{} : list;
}
template <typename T, std::size_t N>
constexpr std::span<const T> listed(const T (&list)[N]) {
    return listed(std::span<const T>(list));
}
