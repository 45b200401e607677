#include "player/audio_stream.h"

#include <new>

#include "sequencer/block_loop.h"

namespace {

// Hands each rendered block to the output: the header gets exactly the rendered bytes, the
// other block becomes current, and the wait lets at most two blocks be queued.
class StreamSink final : public BlockSink {
public:
    explicit StreamSink(AudioStream& stream) : stream_(stream) {}

    int16_t* blockBuffer() override {
        return reinterpret_cast<int16_t*>(stream_.headers[stream_.currentBlock].data);
    }

    void blockRendered(int16_t*, int32_t frames) override {
        WaveHeader& header = stream_.headers[stream_.currentBlock];
        header.bytesToPlay = static_cast<uint32_t>(frames) * kPcmFrameBytes;
        stream_.device->writeHeader(header);
        stream_.currentBlock = (stream_.currentBlock + 1) % 2;
        stream_.semaphore->acquire();
    }

private:
    AudioStream& stream_;
};

}  // namespace

WaveFormat streamFormat() { return WaveFormat{2, kSampleRate, kSampleRate * kPcmFrameBytes, kPcmFrameBytes, 16}; }

int openAudioStream(AudioStream& stream, WaveOut& output) {
    stream.device = nullptr;
    stream.semaphore.reset();
    for (WaveHeader& header : stream.headers) header.user = kHeaderNotPrepared;
    stream.buffer.reset();

    if (output.open(streamFormat(), onStreamMessage, &stream) != 0) return 1;
    stream.device = &output;

    stream.semaphore.reset(new (std::nothrow) BlockSemaphore(1, 2));
    if (!stream.semaphore || !stream.semaphore->valid()) return 1;

    stream.buffer.reset(new (std::nothrow) int16_t[kStreamBufferBytes / sizeof(int16_t)]);
    if (!stream.buffer) return 1;

    char* bytes = reinterpret_cast<char*>(stream.buffer.get());
    for (int k = 0; k < 2; ++k) {
        WaveHeader& header = stream.headers[k];
        header = WaveHeader{};
        header.data = bytes + k * kStreamBlockBytes;
        header.bufferLength = kStreamBlockBytes;
        // Done from the start: a block that is never written must not hold up the end wait.
        header.flags = kHeaderDone;
        if (output.prepareHeader(header) != 0) return 1;
    }

    stream.currentBlock = 0;
    return 0;
}

void playSongFrames(AudioStream& stream, Song& song, uint32_t frames) {
    StreamSink sink(stream);
    renderSongBlocks(song, sink, frames);
}

int playSong(AudioStream& stream, Song& song) {
    playSongFrames(stream, song, songFrameCount(song));
    return 0;
}

int countDoneBlocks(const AudioStream& stream) {
    int done = 0;
    for (const WaveHeader& header : stream.headers) done += headerDone(header) ? 1 : 0;
    return done;
}

void closeAudioStream(AudioStream& stream) {
    for (WaveHeader& header : stream.headers) {
        if (header.user != kHeaderNotPrepared) {
            stream.device->unprepareHeader(header);
            header.user = kHeaderNotPrepared;
        }
    }
    if (stream.device != nullptr) {
        stream.device->close();
        stream.device = nullptr;
    }
    stream.semaphore.reset();
    stream.buffer.reset();
}

// Runs on the output's completion thread.
void onStreamMessage(uint32_t message, void* instance) {
    if (message != kWaveDoneMessage) return;
    static_cast<AudioStream*>(instance)->semaphore->release();
}
