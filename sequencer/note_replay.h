// Voices that read their tree output back from a recorded note (song/note_recordings.h).
//
// A voice starts choosing: at its first chunk it reads a recording whose start state, terminal
// values and events match its own, or records one. While it reads, its nodes' slot state is left
// behind: the state it has is the recording's at the voice's time. The moment anything would
// part it from the recording (other terminal values, another event, the recording's end, an
// event of another voice on its slot, a chunk that must go sample by sample) it takes up that
// state (the recording's snapshot at or before its time, run on to its time with the recorded
// terminal values), applies the events it held back, and renders on as any voice.
#pragma once

#include <cstdint>

#include "song/song.h"

// After the start of the voice of channel `channel` (-1: none of the song's): it chooses at its first chunk, where the
// instrument has recordings, the shortcuts are on and its slot is not `shared` with another
// voice (whose state the voice would then change along with its own).
void beginReplay(const Instrument& instrument, Voice& voice, int32_t channel, bool shared);

// Before `code` (kReleaseEvent, kRestartEvent) is applied to slot `slot` of instrument
// `instrumentIndex`, on behalf of `own` (the voice whose event it is; nullptr for none): a
// reading voice holds its own event back to match it with the recording's; every other voice
// on the slot stops reading (taking up its state, so that the event meets that) or recording.
// Returns whether an active voice other than `own` holds the slot. Only the channels that play
// the instrument are looked at (see NoteRecordings::channels).
bool meetSlotEvent(Song& song, int32_t instrumentIndex, int32_t slot, const Voice* own, uint8_t code);

// The voice's tree output over its chunk at voice times [t0, t0 + n), whose terminal chunks
// are filled: a pointer into the recording it reads, or nullptr when it renders the chunk
// (after taking up its state if it was reading). A recording voice keeps its state here.
const float* replayChunk(Instrument& instrument, Voice& voice, int32_t t0, int32_t n);

// After a recording voice rendered its chunk: keeps the terminal values and the output.
void recordChunk(Instrument& instrument, Voice& voice, int32_t t0, int32_t n, const float* signal);

// The voice no longer uses a recording: it ended, or was taken over by a new note. Its slot
// state is not taken up: nothing reads it before the next start resets it.
void endReplay(Instrument& instrument, Voice& voice);

// The voice goes on sample by sample: a reading voice takes up its state first.
void stopReplay(Instrument& instrument, Voice& voice);
