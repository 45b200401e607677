#include "player/audio/alsa_wave_out.h"

#include <dlfcn.h>

#include <cerrno>

#include "core/platform_sync.h"

namespace {

// The few libasound entry points used, with their C signatures (snd_pcm_t is opaque).
using PcmOpen = int (*)(void** pcm, const char* name, int stream, int mode);
using PcmSetParams = int (*)(void* pcm, int format, int access, unsigned channels, unsigned rate,
                             int softResample, unsigned latencyMicroseconds);
using PcmNonblock = int (*)(void* pcm, int nonblock);
using PcmWritei = long (*)(void* pcm, const void* buffer, unsigned long frames);
using PcmWait = int (*)(void* pcm, int timeoutMilliseconds);
using PcmRecover = int (*)(void* pcm, int error, int silent);
using PcmDrain = int (*)(void* pcm);
using PcmClose = int (*)(void* pcm);
using ErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler handler);

constexpr int kStreamPlayback = 0;       // SND_PCM_STREAM_PLAYBACK
constexpr int kFormatS16Le = 2;          // SND_PCM_FORMAT_S16_LE
constexpr int kAccessRwInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED
constexpr unsigned kLatencyMicroseconds = 500000;
// How long the writer waits for room in the device buffer before it looks again whether it
// should drop its blocks: a device that stopped playing never holds it for longer.
constexpr int kWaitSliceMilliseconds = 20;

void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

struct AlsaApi {
    PcmOpen pcmOpen;
    PcmSetParams pcmSetParams;
    PcmNonblock pcmNonblock;
    PcmWritei pcmWritei;
    PcmWait pcmWait;
    PcmRecover pcmRecover;
    PcmDrain pcmDrain;
    PcmClose pcmClose;
};

namespace {

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once and kept for the life of the process: ALSA plugins may leave threads or
// handlers behind that must not outlive the library's code.
const AlsaApi* loadAlsa() {
    static const AlsaApi* const api = []() -> const AlsaApi* {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static AlsaApi loaded;
        SetErrorHandler setErrorHandler = nullptr;
        if (!lookUp(library, "snd_lib_error_set_handler", setErrorHandler) ||
            !lookUp(library, "snd_pcm_open", loaded.pcmOpen) ||
            !lookUp(library, "snd_pcm_set_params", loaded.pcmSetParams) ||
            !lookUp(library, "snd_pcm_nonblock", loaded.pcmNonblock) ||
            !lookUp(library, "snd_pcm_writei", loaded.pcmWritei) || !lookUp(library, "snd_pcm_wait", loaded.pcmWait) ||
            !lookUp(library, "snd_pcm_recover", loaded.pcmRecover) ||
            !lookUp(library, "snd_pcm_drain", loaded.pcmDrain) || !lookUp(library, "snd_pcm_close", loaded.pcmClose)) {
            return nullptr;
        }
        setErrorHandler(silentAlsaError);
        return &loaded;
    }();
    return api;
}

}  // namespace

AlsaWaveOut::~AlsaWaveOut() {
    if (pcm_ != nullptr) close();
}

int AlsaWaveOut::open(const WaveFormat& format, WaveCallback callback, void* instance) {
    if (pcm_ != nullptr || callback == nullptr || !queue_.valid()) return 1;
    if (format.bitsPerSample != 16 || format.channels == 0 || format.sampleRate == 0) return 1;
    api_ = loadAlsa();
    if (api_ == nullptr) return 1;

    void* pcm = nullptr;
    if (api_->pcmOpen(&pcm, "default", kStreamPlayback, 0) < 0) return 1;
    // Writes do not block: the writer waits for room itself, a slice at a time (writeBlocks).
    if (api_->pcmSetParams(pcm, kFormatS16Le, kAccessRwInterleaved, format.channels, format.sampleRate, 1,
                           kLatencyMicroseconds) < 0 ||
        api_->pcmNonblock(pcm, 1) < 0) {
        api_->pcmClose(pcm);
        return 1;
    }
    pcm_ = pcm;
    frameBytes_ = format.channels * 2u;
    callback_ = callback;
    instance_ = instance;
    failed_.store(false);
    dropping_.store(false);
    queued_.store(0);
    finished_.store(0);
    queue_.reset();
    if (!writer_.start([](void* self) { static_cast<AlsaWaveOut*>(self)->writeBlocks(); }, this)) {
        api_->pcmClose(pcm_);
        pcm_ = nullptr;
        return 1;
    }
    callback_(kWaveOpenMessage, instance_);
    return 0;
}

int AlsaWaveOut::prepareHeader(WaveHeader& header) {
    if (pcm_ == nullptr) return 1;
    return markHeaderPrepared(header);
}

int AlsaWaveOut::writeHeader(WaveHeader& header) {
    // A device that failed (unplugged, or an error recovery cannot mend) takes no more blocks.
    if (pcm_ == nullptr || failed_.load() || header.bytesToPlay % frameBytes_ != 0) return 1;
    uint32_t before = headerFlags(header);
    if (markHeaderQueued(header) != 0) return 1;
    queued_.fetch_add(1);
    if (!queue_.push(&header)) {
        queued_.fetch_sub(1);
        setHeaderFlags(header, before);
        return 1;
    }
    return 0;
}

int AlsaWaveOut::unprepareHeader(WaveHeader& header) {
    if (pcm_ == nullptr) return 1;
    return markHeaderUnprepared(header);
}

int AlsaWaveOut::reset() {
    if (pcm_ == nullptr) return 1;
    dropping_.store(true);
    // The writer gives up its block within a wait slice and marks the rest done unplayed.
    while (finished_.load() != queued_.load()) sleepMilliseconds(1);
    return 0;
}

int AlsaWaveOut::close() {
    if (pcm_ == nullptr) return 1;
    queue_.stop();
    writer_.join();
    // Draining blocks until the device has played its buffer: not for one that failed or was
    // reset, which may never play it.
    if (!failed_.load() && !dropping_.load() && api_->pcmNonblock(pcm_, 0) == 0) api_->pcmDrain(pcm_);
    api_->pcmClose(pcm_);
    pcm_ = nullptr;
    callback_(kWaveCloseMessage, instance_);
    return 0;
}

// Runs on the completion thread: hands each queued block to ALSA, waiting for room in the
// device buffer a slice at a time, marks it done and reports it. An underrun or a suspend is
// recovered from; any other error (the device was unplugged: -ENODEV, -EBADFD, -EIO) fails
// the output, and writeHeader refuses every later block. After a failure or a reset, blocks
// are no longer played but are still marked done and reported, so that whoever waits for them
// is never left hanging.
void AlsaWaveOut::writeBlocks() {
    while (WaveHeader* header = queue_.pop()) {
        const char* data = header->data;
        unsigned long frames = header->bytesToPlay / frameBytes_;
        while (frames > 0 && !failed_.load(std::memory_order_relaxed) && !dropping_.load(std::memory_order_relaxed)) {
            long result = api_->pcmWritei(pcm_, data, frames);
            if (result >= 0) {
                data += static_cast<unsigned long>(result) * frameBytes_;
                frames -= static_cast<unsigned long>(result);
                continue;
            }
            // The buffer is full: wait for room. A wait that times out simply goes round again.
            if (result == -EAGAIN) result = api_->pcmWait(pcm_, kWaitSliceMilliseconds);
            if (result >= 0) continue;
            int error = static_cast<int>(result);
            bool recoverable = error == -EPIPE || error == -ESTRPIPE || error == -EINTR;
            if (!recoverable || api_->pcmRecover(pcm_, error, 1) < 0) failed_.store(true);
        }
        markHeaderPlayed(*header);
        callback_(kWaveDoneMessage, instance_);
        finished_.fetch_add(1);
    }
}
