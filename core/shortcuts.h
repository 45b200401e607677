// The engine's shortcuts: caches of values that would be recomputed from the same input bits,
// and cheaper forms of exact operations. Every shortcut gives the bits the plain computation
// gives; turning them off runs the plain path, so that speed and output can be compared in one
// run. Set it before rendering, never while a song renders.
#pragma once

#include <cmath>
#include <cstdint>

inline bool gEngineShortcuts = true;

inline bool engineShortcuts() { return gEngineShortcuts; }
inline void setEngineShortcuts(bool on) { gEngineShortcuts = on; }

// Sets the shortcuts for its lifetime and puts back what was set before, also when a test
// returns early from a failed assertion.
class ScopedEngineShortcuts {
public:
    explicit ScopedEngineShortcuts(bool on) : previous_(gEngineShortcuts) { gEngineShortcuts = on; }
    ~ScopedEngineShortcuts() { gEngineShortcuts = previous_; }
    ScopedEngineShortcuts(const ScopedEngineShortcuts&) = delete;
    ScopedEngineShortcuts& operator=(const ScopedEngineShortcuts&) = delete;

private:
    bool previous_;
};

// fmod(v, 2) for the oscillators' two-unit periods: v - 2 * trunc(v / 2) is exact while v's
// unit in the last place is at most 2, and a zero result takes v's sign as fmod's does. Huge
// and non-finite values go to the library.
inline double fmod2(double v) {
    if (!engineShortcuts() || !(std::fabs(v) < 4503599627370496.0)) return std::fmod(v, 2.0);
    const double result = v - 2.0 * std::trunc(v * 0.5);
    return result == 0.0 ? std::copysign(0.0, v) : result;
}
