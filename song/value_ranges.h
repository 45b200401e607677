// The ranges in which a song's values make music. A value outside its range is legal and
// renders as the engine's rules say, but usually as sustained full-scale noise (a NaN peak, a
// resonance of 1e30, a negative attack, a delay feedback at or below -1), so the tools warn.
#pragma once

#include <string>
#include <vector>

#include "song/song.h"
#include "song/stream_reader.h"

struct ValueRange {
    const char* name;  // the parameter's name in the type tables, or a record field
    float low;
    float high;
};

// The documented range of a named value, or nullptr when it has none.
const ValueRange* valueRange(const std::string& name);

struct RangeWarning {
    LoadPlace place;      // the value's place, as the loader names places (param: block position)
    std::string where;    // "instrument 3, node 2 (Lowpass)"
    std::string problem;  // "resonance 1e+30 is outside 0.05..10"
};

// Every value of the song outside its range: channels, envelope templates, node parameters
// and effect units, in the order the stream holds them. Besides, the values that are each in
// range but together make an output certainly silent (an amp envelope that never rises, an
// instrument tree whose root always outputs 0, a channel at volume 0 whose send is lost, a bus
// unit that is never run or a compressor that scales below one step of the output) or
// certainly beyond full scale (a short delay resonating at 0 Hz, a compressor boosting 30 dB
// or more), each at the value that causes it.
std::vector<RangeWarning> valuesOutsideRanges(const Song& song);
