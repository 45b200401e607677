#include "player/audio_stream.h"

#include <chrono>
#include <new>

#include "sequencer/block_loop.h"

namespace {

void setFault(AudioStream& stream, StreamFault fault, uint32_t block) {
    stream.fault = fault;
    stream.faultBlock = block;
}

// How long the blocks written and not yet played take to play, rounded up.
uint32_t queuedMilliseconds(const AudioStream& stream) {
    uint64_t bytes = 0;
    for (const WaveHeader& header : stream.headers) {
        if (!headerDone(header)) bytes += header.bytesToPlay;
    }
    constexpr uint64_t kBytesPerSecond = uint64_t{kSampleRate} * kPcmFrameBytes;
    return static_cast<uint32_t>((bytes * 1000 + kBytesPerSecond - 1) / kBytesPerSecond);
}

// Takes one count of the semaphore, that is waits for the output to report one more block
// played: `block`, the oldest one still queued. Past the queued audio's time plus the stall
// margin, the stream is marked stalled at that block instead.
bool awaitPlayedBlock(AudioStream& stream, uint32_t block) {
    const std::chrono::milliseconds limit(uint64_t{queuedMilliseconds(stream)} + stream.stallMarginMs);
    if (stream.semaphore->try_acquire_for(limit)) return true;
    setFault(stream, StreamFault::kStalled, block);
    return false;
}

// Hands each rendered block to the output: the header gets exactly the rendered bytes, the
// other block becomes current, and the wait lets at most two blocks be queued. A refused
// block or a stall ends the loop.
class StreamSink final : public BlockSink {
public:
    explicit StreamSink(AudioStream& stream) : stream_(stream) {}

    int16_t* blockBuffer() override {
        return reinterpret_cast<int16_t*>(stream_.headers[stream_.currentBlock].data);
    }

    void blockRendered(int16_t*, int32_t frames) override {
        WaveHeader& header = stream_.headers[stream_.currentBlock];
        header.bytesToPlay = static_cast<uint32_t>(frames) * kPcmFrameBytes;
        if (stream_.device->writeHeader(header) != 0) {
            setFault(stream_, StreamFault::kWriteFailed, stream_.blocksWritten);
            return;
        }
        ++stream_.blocksWritten;
        stream_.currentBlock = (stream_.currentBlock + 1) % 2;
        // The first wait passes at once; each later one is for the block before the one just
        // written, whose buffer is rendered into next.
        awaitPlayedBlock(stream_, stream_.blocksWritten >= 2 ? stream_.blocksWritten - 2 : 0);
    }

    bool wantsMore() const override { return stream_.fault == StreamFault::kNone; }

private:
    AudioStream& stream_;
};

}  // namespace

WaveFormat streamFormat() { return WaveFormat{2, kSampleRate, kSampleRate * kPcmFrameBytes, kPcmFrameBytes, 16}; }

int openAudioStream(AudioStream& stream, WaveOut& output) {
    stream.device = nullptr;
    stream.blocksWritten = 0;
    stream.fault = StreamFault::kNone;
    stream.faultBlock = 0;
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
    if (stream.fault != StreamFault::kNone) return;
    StreamSink sink(stream);
    renderSongBlocks(song, sink, frames);
}

int playSong(AudioStream& stream, Song& song) {
    playSongFrames(stream, song, songFrameCount(song));
    return stream.fault == StreamFault::kNone ? 0 : 1;
}

int drainAudioStream(AudioStream& stream) {
    if (stream.fault != StreamFault::kNone) return 1;
    // Every block but the last has been waited for: one more count means the last has played.
    if (!awaitPlayedBlock(stream, stream.blocksWritten > 0 ? stream.blocksWritten - 1 : 0)) return 1;
    // Given back, so that the count again says how many blocks may be queued.
    stream.semaphore->release();
    return 0;
}

int countDoneBlocks(const AudioStream& stream) {
    int done = 0;
    for (const WaveHeader& header : stream.headers) done += headerDone(header) ? 1 : 0;
    return done;
}

void closeAudioStream(AudioStream& stream) {
    // A queued header can be neither unprepared nor played out by a device that is gone.
    if (stream.device != nullptr && stream.fault != StreamFault::kNone) stream.device->reset();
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
