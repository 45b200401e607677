#include "player/audio/winmm_wave_out.h"

#include <new>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

// Each WaveHeader gets a WAVEHDR of its own for as long as it is prepared. The done state that
// the stream waits on stays in the WaveHeader: Wine's waveOutPrepareHeader clears WHDR_DONE,
// and a header that is prepared but never written must still count as done.
struct WinmmWaveOut::State {
    struct Slot {
        WaveHeader* owner = nullptr;  // null: free
        bool written = false;         // written since it was prepared, so WHDR_DONE will come
        WAVEHDR wave = {};
    };

    HWAVEOUT device = nullptr;
    uint32_t blockAlign = 4;
    WaveCallback callback = nullptr;
    void* instance = nullptr;
    Slot slots[kMaxHeaders];

    // The slot of `header`, or with null a free one.
    Slot* find(const WaveHeader* header) {
        for (Slot& slot : slots) {
            if (slot.owner == header) return &slot;
        }
        return nullptr;
    }
};

namespace {

// Runs on the service's thread. WOM_OPEN, WOM_CLOSE and WOM_DONE have the values of our
// messages; a finished block is marked played before anyone is told.
void CALLBACK onWaveOutMessage(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* state = reinterpret_cast<WinmmWaveOut::State*>(instance);
    if (message == WOM_DONE) {
        auto* wave = reinterpret_cast<WAVEHDR*>(param1);
        markHeaderPlayed(*reinterpret_cast<WinmmWaveOut::State::Slot*>(wave->dwUser)->owner);
        state->callback(kWaveDoneMessage, state->instance);
    } else if (message == WOM_OPEN) {
        state->callback(kWaveOpenMessage, state->instance);
    } else if (message == WOM_CLOSE) {
        state->callback(kWaveCloseMessage, state->instance);
    }
}

static_assert(WOM_OPEN == kWaveOpenMessage && WOM_CLOSE == kWaveCloseMessage && WOM_DONE == kWaveDoneMessage);

}  // namespace

WinmmWaveOut::WinmmWaveOut() = default;

WinmmWaveOut::~WinmmWaveOut() {
    if (state_ && state_->device != nullptr) close();
}

int WinmmWaveOut::open(const WaveFormat& format, WaveCallback callback, void* instance) {
    if ((state_ && state_->device != nullptr) || callback == nullptr) return 1;
    if (format.bitsPerSample != 16 || format.channels == 0 || format.sampleRate == 0) return 1;
    // Whole frames are written: the frame size must be that of the format.
    if (format.blockAlign != format.channels * 2u || format.bytesPerSecond != format.sampleRate * format.blockAlign) {
        return 1;
    }
    if (!state_) {
        state_.reset(new (std::nothrow) State);
        if (!state_) return 1;
    }
    state_->callback = callback;
    state_->instance = instance;
    state_->blockAlign = format.blockAlign;

    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.sampleRate;
    wave.nAvgBytesPerSec = format.bytesPerSecond;
    wave.nBlockAlign = format.blockAlign;
    wave.wBitsPerSample = format.bitsPerSample;
    wave.cbSize = 0;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &wave, reinterpret_cast<DWORD_PTR>(&onWaveOutMessage),
                    reinterpret_cast<DWORD_PTR>(state_.get()), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        return 1;
    }
    state_->device = device;
    return 0;
}

int WinmmWaveOut::prepareHeader(WaveHeader& header) {
    if (!state_ || state_->device == nullptr || state_->find(&header) != nullptr) return 1;
    State::Slot* slot = state_->find(nullptr);
    if (slot == nullptr) return 1;
    if (markHeaderPrepared(header) != 0) return 1;
    slot->wave = WAVEHDR{};
    slot->wave.lpData = header.data;
    slot->wave.dwBufferLength = header.bufferLength;
    slot->wave.dwUser = reinterpret_cast<DWORD_PTR>(slot);
    if (waveOutPrepareHeader(state_->device, &slot->wave, sizeof slot->wave) != MMSYSERR_NOERROR) {
        markHeaderUnprepared(header);
        return 1;
    }
    slot->owner = &header;
    slot->written = false;
    return 0;
}

int WinmmWaveOut::writeHeader(WaveHeader& header) {
    if (!state_ || state_->device == nullptr || header.bytesToPlay % state_->blockAlign != 0) return 1;
    State::Slot* slot = state_->find(&header);
    if (slot == nullptr) return 1;
    const uint32_t before = headerFlags(header);
    if (markHeaderQueued(header) != 0) return 1;
    // Plays the first bytesToPlay bytes of the prepared buffer: the last block of a song is short.
    slot->wave.dwBufferLength = header.bytesToPlay;
    if (waveOutWrite(state_->device, &slot->wave, sizeof slot->wave) != MMSYSERR_NOERROR) {
        setHeaderFlags(header, before);
        return 1;
    }
    slot->written = true;  // only a block the service took will get WHDR_DONE
    return 0;
}

int WinmmWaveOut::unprepareHeader(WaveHeader& header) {
    if (!state_ || state_->device == nullptr) return 1;
    State::Slot* slot = state_->find(&header);
    if (slot == nullptr || markHeaderUnprepared(header) != 0) return 1;
    slot->wave.dwBufferLength = header.bufferLength;
    if (waveOutUnprepareHeader(state_->device, &slot->wave, sizeof slot->wave) != MMSYSERR_NOERROR) {
        setHeaderFlags(header, headerFlags(header) | kHeaderPrepared);
        return 1;
    }
    slot->owner = nullptr;
    return 0;
}

int WinmmWaveOut::reset() {
    if (!state_ || state_->device == nullptr) return 1;
    // The service returns every queued block with WHDR_DONE and a WOM_DONE each; the callback
    // may still be on its way when waveOutReset returns, so wait for it to mark the blocks.
    if (waveOutReset(state_->device) != MMSYSERR_NOERROR) return 1;
    for (State::Slot& slot : state_->slots) {
        if (slot.owner == nullptr || !slot.written) continue;
        while ((headerFlags(*slot.owner) & kHeaderInQueue) != 0) Sleep(1);
    }
    return 0;
}

int WinmmWaveOut::close() {
    if (!state_ || state_->device == nullptr) return 1;
    // Every written block plays out before the device closes; the service sets WHDR_DONE.
    for (State::Slot& slot : state_->slots) {
        if (slot.owner == nullptr || !slot.written) continue;
        while ((*static_cast<volatile DWORD*>(&slot.wave.dwFlags) & WHDR_DONE) == 0) Sleep(10);
    }
    for (State::Slot& slot : state_->slots) {
        if (slot.owner == nullptr) continue;
        waveOutUnprepareHeader(state_->device, &slot.wave, sizeof slot.wave);
        markHeaderUnprepared(*slot.owner);
        slot.owner = nullptr;
    }
    const MMRESULT closed = waveOutClose(state_->device);
    state_->device = nullptr;
    return closed == MMSYSERR_NOERROR ? 0 : 1;
}
