// Double-buffered streaming of a rendered song to a wave output. Two blocks of one buffer take
// turns: while the output plays one, the next is rendered into the other. A counting semaphore
// (initial 1, at most 2), released from the output's completion callback, keeps rendering at
// most one block ahead of playback. A device that refuses a block, or that plays none for
// longer than the queued audio lasts plus a margin, ends playback: nothing waits forever.
#pragma once

#include <cstdint>
#include <memory>
#include "core/constants.h"
#include "player/audio/platform_sync.h"
#include "player/audio/wave_out.h"
#include "song/song.h"

constexpr uint32_t kStreamBlockBytes = kBlockFrames * kPcmFrameBytes;  // a quarter of a second
constexpr uint32_t kStreamBufferBytes = 2 * kStreamBlockBytes;

using BlockSemaphore = PlatformSemaphore;

// How much longer than the queued audio lasts a wait for a played block may take before the
// device counts as stalled: generous, as a busy system or a sound server may be late.
constexpr uint32_t kDefaultStallMarginMs = 2000;

enum class StreamFault {
    kNone,
    kWriteFailed,  // the output refused a block (the device went away)
    kStalled,      // the output stopped reporting played blocks
};

// Default-constructed, every field is zero / none, and the stall margin the default.
struct AudioStream {
    WaveOut* device = nullptr;  // the open output, not owned
    std::unique_ptr<BlockSemaphore> semaphore;
    std::unique_ptr<int16_t[]> buffer;  // kStreamBufferBytes: block 0, then block 1
    WaveHeader headers[2] = {};
    int32_t currentBlock = 0;
    uint32_t stallMarginMs = kDefaultStallMarginMs;  // a setting, kept by open; tests make it small
    uint32_t blocksWritten = 0;                      // blocks the output took since open
    StreamFault fault = StreamFault::kNone;
    // The block (counted from 0 since open) that the output refused, or that it never reported
    // played.
    uint32_t faultBlock = 0;
};

// The output format: 16-bit stereo linear PCM at 44100 Hz.
WaveFormat streamFormat();

// 0 on success, 1 on failure. A failure undoes nothing of what was acquired before it; the
// stream is then released only when the record itself goes away.
int openAudioStream(AudioStream& stream, WaveOut& output);

// Renders the whole song from its current position and hands every block to the output.
// Returns 0 once the last one has been written, 1 as soon as the output failed or stalled
// (`fault` says which, and where).
int playSong(AudioStream& stream, Song& song);

// The same for the next `frames` frames only (a block or more), for callers that want to stop
// or report between blocks. Renders nothing once the stream has a fault.
void playSongFrames(AudioStream& stream, Song& song, uint32_t frames);

// Waits until every block written has been played: 0, or 1 when the output stalled first (or
// the stream already had a fault).
int drainAudioStream(AudioStream& stream);

// How many of the two block headers have their done flag: 2 once everything written has played.
int countDoneBlocks(const AudioStream& stream);

// Resets the output if the stream has a fault (so that no block stays queued), unprepares the
// headers, closes the output, then releases the semaphore and the buffer. Only for a stream
// that was opened successfully.
void closeAudioStream(AudioStream& stream);

// The output's completion callback; `instance` is the AudioStream. Runs on the output's
// completion thread: it touches nothing but the semaphore.
void onStreamMessage(uint32_t message, void* instance);
