// Constants that every layer of the engine shares, each defined once.
#pragma once

#include <cstdint>

constexpr int kSampleRate = 44100;
// Every node keeps its per-voice state in this many slots; an instrument hands them out.
constexpr int kVoiceSlots = 8;
// The renderer's unit of work: at most this many frames per call (a quarter second).
constexpr int32_t kBlockFrames = 11028;
// A PCM frame: left then right, signed 16 bits each.
constexpr int kPcmFrameBytes = 4;

// Voices are evaluated in chunks of at most this many frames, node by node.
constexpr int32_t kChunkFrames = 256;

// The largest tree of a real song has a few dozen nodes. The cap bounds the recursion depth of
// reading, ordering and freeing a tree, and the memory a short stream can make the loader take.
constexpr int kMaxTreeNodes = 256;
