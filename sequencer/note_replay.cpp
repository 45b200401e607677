#include "sequencer/note_replay.h"

#include <algorithm>
#include <cstring>

#include "core/float_math.h"
#include "core/shortcuts.h"
#include "nodes/voice_nodes.h"

namespace {

NoteRecording& recordingOf(const Instrument& instrument, const Voice& voice) {
    return instrument.recordings->recordings[voice.recording];
}

uint32_t unusedBits(const Instrument& instrument) { return floatBits(instrument.terminals[3]->output); }

void leave(const Instrument& instrument, Voice& voice) {
    if (voice.recording >= 0) --recordingOf(instrument, voice).users;
    voice.replay = Replay::Off;
    voice.recording = -1;
    voice.pendingCount = 0;
}

bool hasEventsAt(const NoteRecording& recording, int32_t t) {
    for (int32_t i = 0; i < recording.eventCount; ++i) {
        if (recording.eventTimes[i] == t) return true;
    }
    return false;
}

// Whether the recording met at time t the events the voice holds back, in that order.
bool eventsMatch(const NoteRecording& recording, int32_t t, const Voice& voice) {
    int32_t held = 0;
    for (int32_t i = 0; i < recording.eventCount; ++i) {
        if (recording.eventTimes[i] != t) continue;
        if (held == voice.pendingCount || recording.eventCodes[i] != voice.pending[held]) return false;
        ++held;
    }
    return held == voice.pendingCount;
}

// Whether the terminal chunks hold the recording's values at times [t0, t0 + n).
bool valuesMatch(const Instrument& instrument, const NoteRecording& recording, int32_t t0, int32_t n) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);
    return recording.unused == unusedBits(instrument) &&
           std::memcmp(instrument.terminals[0]->chunk, recording.phase.get() + t0, bytes) == 0 &&
           std::memcmp(instrument.terminals[2]->chunk, recording.filterEnvelope.get() + t0, bytes) == 0;
}

// Runs the tree in `slot` over voice times [from, to) on the recorded terminal values.
void runRecorded(Instrument& instrument, const NoteRecording& recording, int32_t slot, int32_t from, int32_t to) {
    Node& phase = *instrument.terminals[0];
    Node& age = *instrument.terminals[1];
    Node& filterEnvelope = *instrument.terminals[2];
    Node& unused = *instrument.terminals[3];
    float unusedValue;
    std::memcpy(&unusedValue, &recording.unused, sizeof unusedValue);
    for (int32_t t = from; t < to;) {
        const int32_t n = std::min(kChunkFrames, to - t);
        std::copy(recording.phase.get() + t, recording.phase.get() + t + n, phase.chunk);
        std::copy(recording.filterEnvelope.get() + t, recording.filterEnvelope.get() + t + n, filterEnvelope.chunk);
        for (int32_t k = 0; k < n; ++k) {
            age.chunk[k] = static_cast<float>(t + k);
            unused.chunk[k] = unusedValue;
        }
        processVoiceChunk(instrument.terminals[0], slot, n);
        t += n;
    }
}

// The reading voice takes up the state it has at time t: the recording's last snapshot at or
// before t that holds none of the events of t, run on to t; then the events it held back.
void takeUpState(Instrument& instrument, Voice& voice, int32_t t) {
    const NoteRecordings& recordings = *instrument.recordings;
    const NoteRecording& recording = recordingOf(instrument, voice);
    const int32_t* times = recording.snapshotTimes.get();
    // Snapshot 0 is the note's start, where no event is ever kept: the recording begins at the
    // voice's first chunk and keeps events from its end on.
    auto j = static_cast<int32_t>(std::upper_bound(times, times + recording.snapshotCount, t) - times) - 1;
    if (times[j] == t && hasEventsAt(recording, t)) --j;
    restoreSlotState(recordings, voice.slot, recordings.snapshot(recording, j));
    runRecorded(instrument, recording, voice.slot, times[j], t);
    for (int32_t i = 0; i < voice.pendingCount; ++i) {
        if (voice.pending[i] == kReleaseEvent) releaseVoiceNodes(instrument.terminals[0], voice.slot);
        if (voice.pending[i] == kRestartEvent) startVoiceNodes(instrument.terminals[0], voice.slot);
    }
    leave(instrument, voice);
}

// The terminal chunks of the chunk being rendered, kept while the tree runs on recorded values.
struct TerminalChunks {
    float values[kTerminalCount][kChunkFrames];

    void save(const Instrument& instrument, int32_t n) {
        for (int i = 0; i < kTerminalCount; ++i) std::copy(instrument.terminals[i]->chunk, instrument.terminals[i]->chunk + n, values[i]);
    }
    void restore(Instrument& instrument, int32_t n) const {
        for (int i = 0; i < kTerminalCount; ++i) std::copy(values[i], values[i] + n, instrument.terminals[i]->chunk);
    }
};

// takeUpState for a voice whose chunk of n samples from t0 is under way: its terminal chunks
// are kept while the tree runs on recorded values. Rare, so the room is taken only here.
[[gnu::noinline]] void takeUpStateInChunk(Instrument& instrument, Voice& voice, int32_t t0, int32_t n) {
    TerminalChunks saved;
    saved.save(instrument, n);
    takeUpState(instrument, voice, t0);
    saved.restore(instrument, n);
}

// Keeps the slot state at the start of the recording voice's chunk, or ends the recording
// when it is full or the chunk does not follow on.
void keepSnapshot(Instrument& instrument, Voice& voice, int32_t t0, int32_t n) {
    const NoteRecordings& recordings = *instrument.recordings;
    NoteRecording& recording = recordingOf(instrument, voice);
    if (t0 != recording.length || t0 + n > recordings.frames || recording.snapshotCount == recordings.snapshotCapacity ||
        recording.unused != unusedBits(instrument)) {
        leave(instrument, voice);
        return;
    }
    recording.snapshotTimes[recording.snapshotCount] = t0;
    saveSlotState(recordings, voice.slot, recordings.snapshot(recording, recording.snapshotCount));
    ++recording.snapshotCount;
}

// At the voice's first chunk: the longest recording that matches it, or a recording of its own
// in the one least recently taken up that no voice uses.
const float* choose(Instrument& instrument, Voice& voice, int32_t t0, int32_t n) {
    if (t0 != 0 || !recordingsHold(instrument)) {
        leave(instrument, voice);
        return nullptr;
    }
    NoteRecordings& recordings = *instrument.recordings;
    int32_t best = -1;
    int32_t oldest = -1;
    for (int32_t i = 0; i < recordings.count; ++i) {
        const NoteRecording& recording = recordings.recordings[i];
        if (recording.users == 0 && (oldest < 0 || recording.lastUse < recordings.recordings[oldest].lastUse)) oldest = i;
        if (recording.length < n || (best >= 0 && recording.length <= recordings.recordings[best].length)) continue;
        if (valuesMatch(instrument, recording, 0, n) && !hasEventsAt(recording, 0) &&
            slotStateEquals(recordings, voice.slot, recordings.snapshot(recording, 0))) {
            best = i;
        }
    }
    const int32_t taken = best >= 0 ? best : oldest;
    if (taken < 0) {
        leave(instrument, voice);
        return nullptr;
    }
    NoteRecording& recording = recordings.recordings[taken];
    ++recording.users;
    recording.lastUse = ++recordings.clock;
    voice.recording = static_cast<int16_t>(taken);
    if (best >= 0) {
        voice.replay = Replay::Reading;
        return recording.signal.get();
    }
    voice.replay = Replay::Recording;
    recording.length = 0;
    recording.snapshotCount = 0;
    recording.eventCount = 0;
    recording.unused = unusedBits(instrument);
    keepSnapshot(instrument, voice, t0, n);
    return nullptr;
}

}  // namespace

void beginReplay(const Instrument& instrument, Voice& voice, int32_t channel, bool shared) {
    NoteRecordings* recordings = instrument.recordings.get();
    if (recordings != nullptr && !(channel >= 0 && channel < kChannelCount && (recordings->channels >> channel & 1u) != 0)) {
        recordings->unplanned = true;
    }
    const bool replays = recordings != nullptr && !recordings->unplanned && engineShortcuts() && !shared;
    voice.replay = replays ? Replay::Choosing : Replay::Off;
    voice.recording = -1;
    voice.pendingCount = 0;
}

bool meetSlotEvent(Song& song, int32_t instrumentIndex, int32_t slot, const Voice* own, uint8_t code) {
    if (instrumentIndex < 0 || instrumentIndex >= kMaxInstruments) return false;
    Instrument& instrument = song.instruments[instrumentIndex];
    if (instrument.recordings == nullptr) return false;
    // Only the channels that play the instrument: the others may be rendering on another thread.
    bool held = false;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if ((instrument.recordings->channels >> c & 1u) == 0) continue;
        for (Voice& voice : song.channels[c].voices) {
            if (voice.instrument != instrumentIndex || voice.slot != slot) continue;
            held = held || (voice.active == 1 && &voice != own);
            if (voice.replay == Replay::Off) continue;
            const bool mine = &voice == own;
            switch (voice.replay) {
                case Replay::Reading:
                    if (mine && voice.pendingCount < std::size(voice.pending)) {
                        voice.pending[voice.pendingCount++] = code;
                    } else {
                        takeUpState(instrument, voice, voice.time);
                    }
                    break;
                case Replay::Recording: {
                    NoteRecording& recording = recordingOf(instrument, voice);
                    if (mine && recording.eventCount < kMaxRecordedEvents) {
                        recording.eventTimes[recording.eventCount] = voice.time;
                        recording.eventCodes[recording.eventCount] = code;
                        ++recording.eventCount;
                    } else {
                        leave(instrument, voice);
                    }
                    break;
                }
                default:
                    leave(instrument, voice);
                    break;
            }
        }
    }
    return held;
}

const float* replayChunk(Instrument& instrument, Voice& voice, int32_t t0, int32_t n) {
    switch (voice.replay) {
        case Replay::Choosing:
            return choose(instrument, voice, t0, n);
        case Replay::Reading: {
            NoteRecording& recording = recordingOf(instrument, voice);
            if (t0 + n <= recording.length && eventsMatch(recording, t0, voice) &&
                valuesMatch(instrument, recording, t0, n)) {
                voice.pendingCount = 0;
                return recording.signal.get() + t0;
            }
            takeUpStateInChunk(instrument, voice, t0, n);
            return nullptr;
        }
        case Replay::Recording:
            keepSnapshot(instrument, voice, t0, n);
            return nullptr;
        default:
            return nullptr;
    }
}

void recordChunk(Instrument& instrument, Voice& voice, int32_t t0, int32_t n, const float* signal) {
    if (voice.replay != Replay::Recording) return;
    NoteRecording& recording = recordingOf(instrument, voice);
    std::copy(instrument.terminals[0]->chunk, instrument.terminals[0]->chunk + n, recording.phase.get() + t0);
    std::copy(instrument.terminals[2]->chunk, instrument.terminals[2]->chunk + n, recording.filterEnvelope.get() + t0);
    std::copy(signal, signal + n, recording.signal.get() + t0);
    recording.length = t0 + n;
}

void endReplay(Instrument& instrument, Voice& voice) {
    if (voice.replay != Replay::Off) leave(instrument, voice);
}

void stopReplay(Instrument& instrument, Voice& voice) {
    if (voice.replay == Replay::Reading) {
        takeUpState(instrument, voice, voice.time);
    } else {
        endReplay(instrument, voice);
    }
}
