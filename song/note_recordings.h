// Notes as they were rendered, kept so that later notes can read them back.
//
// A voice's tree output over a chunk is a function of its nodes' slot state at the chunk's start
// and of what the terminals hand in (the note phase, the voice time, the filter envelope, the
// unused terminal). Notes of one pitch and length repeat that all through a song: a voice whose
// slot state equals a recorded note's at the note start, and whose terminal values and events
// (release, restart) equal the recording's so far, has the recording's output bit for bit. The
// recording keeps the terminal values it saw, its tree output, its events, and its slot state
// at each of its chunk starts, so that a voice that parts from it (another release time, say)
// takes up the state it would have had and renders on (sequencer/note_replay.h).
//
// Only instruments whose per-slot state a voice start resets in full take recordings: a
// sample-and-hold keeps its held value across notes, the plucked string's burst depends on
// the slot, pink noise carries its filter from note to note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/terse.h"
#include "nodes/node.h"

struct Instrument;
struct Song;

// The player (a terse build) plays in real time and has no use for the speed: it leaves the
// recordings out, their code and their memory.
inline constexpr bool kKeepsNoteRecordings = !kTerseBuild;

// A node's state in one slot, as a recording keeps it: its two filter stages and its slot
// state, byte for byte.
constexpr size_t kNodeSlotStateBytes = 2 * sizeof(BiquadStage) + sizeof(SlotState);

// How a voice uses its instrument's recordings (sequencer/note_replay.h).
enum class Replay : uint8_t { Off = 0, Choosing, Reading, Recording };

constexpr int kMaxRecordedEvents = 8;
constexpr uint8_t kReleaseEvent = 1;
constexpr uint8_t kRestartEvent = 2;

struct NoteRecording {
    int32_t length = 0;  // samples kept, from the note's start
    int32_t users = 0;   // voices recording or reading it
    uint64_t lastUse = 0;
    uint32_t unused = 0;  // bits of the unused terminal's value
    int32_t snapshotCount = 0;
    int32_t eventCount = 0;
    int32_t eventTimes[kMaxRecordedEvents] = {};  // voice times, ascending
    uint8_t eventCodes[kMaxRecordedEvents] = {};
    std::unique_ptr<float[]> phase;           // the note phase, by voice time
    std::unique_ptr<float[]> filterEnvelope;  // the filter envelope, by voice time
    std::unique_ptr<float[]> signal;          // the tree's output, by voice time
    std::unique_ptr<int32_t[]> snapshotTimes;
    std::unique_ptr<uint8_t[]> snapshots;      // the slot state at each chunk start
};

struct NoteRecordings {
    int32_t count = 0;
    int32_t frames = 0;             // samples a recording holds
    int32_t snapshotCapacity = 0;   // chunk starts a recording holds
    int32_t stateCount = 0;         // nodes with slot state, in the evaluation order
    Node* stateful[kMaxTreeNodes] = {};
    std::unique_ptr<NoteRecording[]> recordings;
    // The bits of every node's parameters that the recordings were made with.
    int32_t fingerprintSize = 0;
    std::unique_ptr<uint32_t[]> fingerprint;
    bool usable = false;  // the tree's state is all reset at a voice start
    // The channels whose note cells name the instrument (bit c for channel c): the only ones
    // whose voices can hold it. A note from any other (a pattern changed after loading) ends the
    // taking up of recordings for good: its voice would go unseen.
    uint32_t channels = 0;
    bool unplanned = false;
    uint64_t clock = 0;   // counts recordings taken up, for choosing the oldest

    size_t snapshotBytes() const { return kNodeSlotStateBytes * static_cast<size_t>(stateCount); }
    uint8_t* snapshot(const NoteRecording& recording, int32_t index) const {
        return recording.snapshots.get() + static_cast<size_t>(index) * snapshotBytes();
    }
};

// The bits of each node's parameters, mix and unipolar flag in a fingerprint.
constexpr int32_t kFingerprintWords = 18;

constexpr int kRecordingsPerInstrument = 16;
constexpr int32_t kRecordingFrames = 88200;

// The memory the recordings of an instrument whose tree has `stateCount` nodes with slot
// state take.
size_t noteRecordingsBytes(int32_t stateCount, int32_t nodeCount);

// Gives recordings to every instrument that runs in chunks and can use them, while `memory`
// (the song's so far) stays within `budget`; `memory` grows by what they take. False when
// memory ran out.
bool giveNoteRecordings(Song& song, size_t& memory, size_t budget);

// Whether the instrument's parameters are those its recordings were made with. When they are
// not and no voice uses a recording, the recordings are emptied for the parameters now, and
// true is returned.
bool recordingsHold(Instrument& instrument);

// The slot's state of every stateful node into a snapshot, back, and compared with one.
void saveSlotState(const NoteRecordings& recordings, int32_t slot, uint8_t* to);
void restoreSlotState(const NoteRecordings& recordings, int32_t slot, const uint8_t* from);
bool slotStateEquals(const NoteRecordings& recordings, int32_t slot, const uint8_t* snapshot);

// Forgets every voice that used the recordings (the play state was reset).
void releaseRecordings(NoteRecordings& recordings);
