/*
 * Gives instruments that run in chunks a set of note recordings: per recording, buffers of phase,
 * filter envelope and signal, plus snapshots of the slot state of every node that has some. A
 * fingerprint of every node's parameters, taken in evaluation order, tells whether recordings
 * still match the tree; recordingsHold clears them when it no longer does and no voice is using
 * any. The save, restore and compare functions walk the same list of stateful nodes in the same
 * order. Each snapshot is kNodeSlotStateBytes per stateful node.
 */
#include "song/note_recordings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/float_math.h"
#include "nodes/node_types.h"
#include "song/song.h"

namespace {

// Enough for chunks cut at every row start and block end besides the chunk length.
constexpr int32_t kSnapshotCapacity = kRecordingFrames / kChunkFrames * 2 + 16;

// A node has slot state when its type's table entry has a startSlot.
bool hasSlotState(const Node& node) { return nodeTypeInfo(node.type).startSlot != nullptr; }

// A sample-and-hold keeps its held value from note to note, the plucked string's burst comes
// from its slot, and pink noise keeps its filter from note to note.
bool resetInFull(const Node& node) {
    if (node.type == NodeType::SampleHold || node.type == NodeType::Pluck) return false;
    return !(node.type == NodeType::Noise && node.params[2] > 0.5f);
}

static_assert(kChannelCount <= 32, "a channel mask holds every channel");

// The channels whose note cells, in any pattern, name instrument `index`.
uint32_t channelsPlaying(const Song& song, int32_t index) {
    // Bit c is set for each channel c. Example: notes on channels 0 and 3 give 0b1001, or 9. Every
    // pattern in the array is scanned, and retriggers (note -1) do not count.
    uint32_t channels = 0;
    for (const Pattern& pattern : song.patterns) {
        for (int32_t c = 0; c < kChannelCount; ++c) {
            for (const PatternCell& cell : pattern.cells[c]) {
                if (cell.command == RowCommand::NoteOn && cell.note >= 0 && cell.instrument == index) channels |= 1u << c;
            }
        }
    }
    return channels;
}

// Follows the evaluation order from terminals[0], so the count includes the terminals linked into
// it.
int32_t countNodes(const Instrument& instrument) {
    int32_t count = 0;
    for (const Node* node = instrument.terminals[0]; node != nullptr; node = node->next) ++count;
    return count;
}

// The raw bits of the parameters, then mix and unipolar, so the comparison is bitwise: 0.0 and
// -0.0 differ, and a NaN matches itself.
void nodeFingerprint(const Node& node, uint32_t* words) {
    std::memcpy(words, node.params, sizeof node.params);
    words[16] = floatBits(node.mix);
    words[17] = static_cast<uint32_t>(node.unipolar);
}

// Whether a voice start resets all of the tree's slot state.
bool resetsInFull(const Instrument& instrument) {
    for (const Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
        if (!resetInFull(*node)) return false;
    }
    return true;
}

void takeFingerprint(const Instrument& instrument, uint32_t* words) {
    for (const Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
        nodeFingerprint(*node, words);
        words += kFingerprintWords;
    }
}

// Walks the nodes in the order takeFingerprint used, one kFingerprintWords block per node.
bool fingerprintHolds(const Instrument& instrument, const uint32_t* words) {
    for (const Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
        uint32_t now[kFingerprintWords];
        nodeFingerprint(*node, now);
        if (std::memcmp(now, words, sizeof now) != 0) return false;
        words += kFingerprintWords;
    }
    return true;
}

// Any buffer that fails leaves false; whatever was allocated is freed by its unique_ptr when the
// recordings are dropped.
bool allocate(NoteRecordings& recordings, int32_t count) {
    recordings.recordings.reset(new (std::nothrow) NoteRecording[count]);
    if (!recordings.recordings) return false;
    recordings.count = count;
    for (int32_t i = 0; i < count; ++i) {
        NoteRecording& recording = recordings.recordings[i];
        const auto frames = static_cast<size_t>(recordings.frames);
        recording.phase.reset(new (std::nothrow) float[frames]);
        recording.filterEnvelope.reset(new (std::nothrow) float[frames]);
        recording.signal.reset(new (std::nothrow) float[frames]);
        recording.snapshotTimes.reset(new (std::nothrow) int32_t[recordings.snapshotCapacity]);
        recording.snapshots.reset(new (std::nothrow) uint8_t[recordings.snapshotCapacity * recordings.snapshotBytes()]);
        if (!recording.phase || !recording.filterEnvelope || !recording.signal || !recording.snapshotTimes ||
            !recording.snapshots) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The figure charged against the budget: three float buffers of kRecordingFrames, and per snapshot
// a time plus one state block per stateful node, for each of kRecordingsPerInstrument recordings,
// plus the fingerprint.
size_t noteRecordingsBytes(int32_t stateCount, int32_t nodeCount) {
    const size_t perRecording = sizeof(NoteRecording) + 3 * sizeof(float) * kRecordingFrames +
                                (sizeof(int32_t) + kNodeSlotStateBytes * stateCount) * kSnapshotCapacity;
    return sizeof(NoteRecordings) + sizeof(uint32_t) * kFingerprintWords * nodeCount +
           perRecording * kRecordingsPerInstrument;
}

bool giveNoteRecordings(Song& song, size_t& memory, size_t budget) {
    if (!kKeepsNoteRecordings) return true;
    for (Instrument& instrument : song.instruments) {
        if (!instrument.runsInChunks || instrument.root == nullptr || instrument.gatedTone != nullptr) continue;
        int32_t stateCount = 0;
        for (const Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
            stateCount += hasSlotState(*node) ? 1 : 0;
        }
        const int32_t nodeCount = countNodes(instrument);
        const size_t bytes = noteRecordingsBytes(stateCount, nodeCount);
        // These instruments are skipped, not refused. Going over the budget only means no
        // recordings, and the function returns false only when an allocation fails.
        if (!resetsInFull(instrument) || stateCount > kMaxTreeNodes || memory + bytes > budget) continue;

        auto recordings = std::unique_ptr<NoteRecordings>(new (std::nothrow) NoteRecordings());
        if (!recordings) return false;
        recordings->frames = kRecordingFrames;
        recordings->snapshotCapacity = kSnapshotCapacity;
        for (Node* node = instrument.terminals[0]; node != nullptr; node = node->next) {
            if (hasSlotState(*node)) recordings->stateful[recordings->stateCount++] = node;
        }
        recordings->fingerprintSize = kFingerprintWords * nodeCount;
        recordings->fingerprint.reset(new (std::nothrow) uint32_t[recordings->fingerprintSize]);
        if (!recordings->fingerprint || !allocate(*recordings, kRecordingsPerInstrument)) return false;
        takeFingerprint(instrument, recordings->fingerprint.get());
        recordings->usable = true;
        // The instrument's index comes from its place in the instruments array.
        recordings->channels = channelsPlaying(song, static_cast<int32_t>(&instrument - song.instruments));
        instrument.recordings = std::move(recordings);
        memory += bytes;
    }
    return true;
}

// Requires instrument.recordings. While the fingerprint matches, the stored verdict stands.
// Otherwise, as long as any recording has users, it returns false and keeps the old fingerprint so
// a later call tries again. Once none is in use, every recording is emptied and the fingerprint
// retaken.
bool recordingsHold(Instrument& instrument) {
    NoteRecordings& recordings = *instrument.recordings;
    if (fingerprintHolds(instrument, recordings.fingerprint.get())) return recordings.usable;
    for (int32_t i = 0; i < recordings.count; ++i) {
        if (recordings.recordings[i].users != 0) return false;
    }
    for (int32_t i = 0; i < recordings.count; ++i) recordings.recordings[i].length = 0;
    takeFingerprint(instrument, recordings.fingerprint.get());
    recordings.usable = resetsInFull(instrument);
    return recordings.usable;
}

// Each node's part of a snapshot: its two stages, then its slot state.
void saveSlotState(const NoteRecordings& recordings, int32_t slot, uint8_t* to) {
    // Each node's block is two BiquadStage values then its SlotState, kNodeSlotStateBytes apart.
    for (int32_t i = 0; i < recordings.stateCount; ++i, to += kNodeSlotStateBytes) {
        const Node& node = *recordings.stateful[i];
        std::memcpy(to, node.filterStages[slot], 2 * sizeof(BiquadStage));
        std::memcpy(to + 2 * sizeof(BiquadStage), &node.slotState[slot], sizeof(SlotState));
    }
}

void restoreSlotState(const NoteRecordings& recordings, int32_t slot, const uint8_t* from) {
    for (int32_t i = 0; i < recordings.stateCount; ++i, from += kNodeSlotStateBytes) {
        Node& node = *recordings.stateful[i];
        std::memcpy(node.filterStages[slot], from, 2 * sizeof(BiquadStage));
        std::memcpy(&node.slotState[slot], from + 2 * sizeof(BiquadStage), sizeof(SlotState));
        node.coefficientKeys[slot].valid = false;  // the stages' coefficients are those restored
    }
}

// A bytewise comparison of the slot's live state against a snapshot in the layout saveSlotState
// writes.
bool slotStateEquals(const NoteRecordings& recordings, int32_t slot, const uint8_t* snapshot) {
    for (int32_t i = 0; i < recordings.stateCount; ++i, snapshot += kNodeSlotStateBytes) {
        const Node& node = *recordings.stateful[i];
        if (std::memcmp(node.filterStages[slot], snapshot, 2 * sizeof(BiquadStage)) != 0 ||
            std::memcmp(&node.slotState[slot], snapshot + 2 * sizeof(BiquadStage), sizeof(SlotState)) != 0) {
            return false;
        }
    }
    return true;
}

void releaseRecordings(NoteRecordings& recordings) {
    // Clears only the user counts; recorded lengths stay.
    for (int32_t i = 0; i < recordings.count; ++i) recordings.recordings[i].users = 0;
}
