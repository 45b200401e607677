// Double-buffered streaming of a rendered song to a wave output. Two blocks of one buffer take
// turns: while the output plays one, the next is rendered into the other. A counting semaphore
// (initial 1, at most 2), released from the output's completion callback, keeps rendering at
// most one block ahead of playback.
#pragma once

#include <cstdint>
#include <memory>
#include "core/constants.h"
#include "core/platform_sync.h"
#include "player/audio/wave_out.h"
#include "song/song.h"

constexpr uint32_t kStreamBlockBytes = kBlockFrames * kPcmFrameBytes;  // a quarter of a second
constexpr uint32_t kStreamBufferBytes = 2 * kStreamBlockBytes;

using BlockSemaphore = PlatformSemaphore;

// Default-constructed, every field is zero / none.
struct AudioStream {
    WaveOut* device = nullptr;  // the open output, not owned
    std::unique_ptr<BlockSemaphore> semaphore;
    std::unique_ptr<int16_t[]> buffer;  // kStreamBufferBytes: block 0, then block 1
    WaveHeader headers[2] = {};
    int32_t currentBlock = 0;
};

// The output format: 16-bit stereo linear PCM at 44100 Hz.
WaveFormat streamFormat();

// 0 on success, 1 on failure. A failure undoes nothing of what was acquired before it; the
// stream is then released only when the record itself goes away.
int openAudioStream(AudioStream& stream, WaveOut& output);

// Renders the whole song from its current position and hands every block to the output;
// returns (always 0) once the last one has been written.
int playSong(AudioStream& stream, Song& song);

// The same for the next `frames` frames only (a block or more), for callers that want to stop
// or report between blocks.
void playSongFrames(AudioStream& stream, Song& song, uint32_t frames);

// How many of the two block headers have their done flag: 2 once everything written has played.
int countDoneBlocks(const AudioStream& stream);

// Unprepares the headers, closes the output, then releases the semaphore and the buffer.
// Only for a stream that was opened successfully.
void closeAudioStream(AudioStream& stream);

// The output's completion callback; `instance` is the AudioStream. Runs on the output's
// completion thread: it touches nothing but the semaphore.
void onStreamMessage(uint32_t message, void* instance);
