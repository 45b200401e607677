// The in-memory song: every record the player shares, with fixed capacities held inline.
#pragma once

#include <cstdint>
#include <memory>

#include "core/constants.h"
#include "core/envelope.h"
#include "effects/bus.h"
#include "nodes/node.h"
#include "song/note_recordings.h"

constexpr int kMaxInstruments = 64;
constexpr int kMaxPatterns = 64;
constexpr int kMaxOrders = 128;
constexpr int kChannelCount = 32;
constexpr int kVoicesPerChannel = 8;
constexpr int kTrackCount = 32;
constexpr int kRowsPerPattern = 64;
// Every effect unit carries three four-second regions (about 4 MiB), so chains are capped.
constexpr int kMaxUnitsPerBus = 16;
// bpm / speed above this makes rows too short for the sequencer's slide and row arithmetic.
constexpr int kMaxTempoQuotient = 637;

// The command of a pattern cell. Values without a name (0, 9..255) do nothing.
enum class RowCommand : int32_t {
    None = 0,
    NoteOn = 1,  // with note 255: retrigger the current voice
    Release = 2,
    PitchSlideUp = 3,
    PitchSlideDown = 4,
    VolumeSlideUp = 5,
    VolumeSlideDown = 6,
    VolumeSlideTo = 7,
    PanSlideTo = 8,
};
// Commands from 3 on carry a parameter: a length in rows (bits 0..5) and an amount 0..15
// (bits 6..9).
inline bool hasParam(RowCommand command) { return static_cast<int32_t>(command) >= 3; }

struct PlayPosition {
    int32_t order = 0;
    int32_t row = 0;
    int32_t rowSample = 0;
};

struct PatternCell {
    int32_t note = -1;
    int32_t instrument = 0;
    RowCommand command = RowCommand::None;
    int32_t param = 0;
};

struct Pattern {
    int32_t trackCount = 0;
    PatternCell cells[kTrackCount][kRowsPerPattern];
};

struct Voice {
    int32_t active = 0;
    int32_t slot = 0;
    int32_t note = -1;
    int32_t instrument = -1;
    int32_t time = 0;
    Envelope ampEnv{0, 0, 0, 0, 0, 0, 0};
    Envelope filterEnv{0, 0, 0, 0, 0, 0, 0};
    Envelope pitchSlide{0, 0, 0, 0, 0, 0, 0};
    int32_t slideSemitones = 0;
    // How the voice uses its instrument's recordings (sequencer/note_replay.h): which one, and
    // the events met since its last chunk while it reads one.
    Replay replay = Replay::Off;
    int16_t recording = -1;
    uint8_t pendingCount = 0;
    uint8_t pending[4] = {};
    // Shortcut cache (core/shortcuts.h): the note frequency and the pitch bits it comes from.
    bool frequencyValid = false;
    uint64_t frequencyPitch = 0;
    float frequency = 0.0f;
};

struct Channel {
    float volume = 0.0f;
    float pan = 0.5f;
    float sendAmount = 0.0f;
    int32_t sendBus = -1;
    Voice voices[kVoicesPerChannel];
    int32_t nextVoice = 0;
    Envelope volumeSlide;
    float volumeSlideFrom = 0.0f;
    float volumeSlideTo = 0.0f;
    Envelope panSlide;
    float panSlideFrom = 0.0f;
    float panSlideTo = 0.0f;
};

struct Instrument {
    char name[32] = "<unused>";
    Node* terminals[kTerminalCount] = {};  // owned; [0] is also the head of the evaluation order
    Node* root = nullptr;                  // owns the tree below it (terminals excepted)
    Envelope ampEnvelope{-1, 1.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f};
    Envelope filterEnvelope{-1, 0.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 0.0f, 0.0f};
    int32_t slotBusy[kVoiceSlots] = {};
    // Whether voices may run the tree a chunk at a time (set with the evaluation order).
    bool runsInChunks = false;
    // In such an instrument, the Additive tone straight under a root Adsr, when that is the whole
    // tree (see DeferredTone); nullptr otherwise.
    const Node* gatedTone = nullptr;
    // Notes kept to be read back (song/note_recordings.h); none for most instruments.
    std::unique_ptr<NoteRecordings> recordings;
};

// Made by createSong, which gives it its terminals.
struct Song {
    Song() = default;
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    int32_t instrumentCount = 0;
    Instrument instruments[kMaxInstruments];
    int32_t sendBusCount = 0;
    BusChain buses[kBusCount];  // first unit of each chain; bus 8 is the master
    int32_t patternCount = 0;
    Pattern patterns[kMaxPatterns];
    int32_t orderCount = 0;
    int32_t orders[kMaxOrders] = {};
    Channel channels[kChannelCount];
    int32_t bpm = 120;
    int32_t speed = 2;
    int32_t samplesPerRow = 1837;
    PlayPosition blockStart;
    PlayPosition position;
};

using SongPtr = std::unique_ptr<Song>;

// A song with every default in place, including the 4 x 64 terminal nodes. nullptr when
// memory runs out.
SongPtr createSong();

// Whether the loader accepts the tempo: rows of at least a sample that the sequencer can step.
constexpr bool tempoHasRows(int32_t bpm, int32_t speed) {
    return speed >= 1 && bpm >= speed && bpm / speed <= kMaxTempoQuotient;
}

// 6615000 / ((bpm / speed) * 60), integer divisions, for a tempo that tempoHasRows.
constexpr int32_t rowSamples(int32_t bpm, int32_t speed) { return 6615000 / ((bpm / speed) * 60); }

// Sets the tempo and samplesPerRow = rowSamples(bpm, speed).
void setTempo(int32_t bpm, int32_t speed, Song& song);

// Frees slots and voices and silences every bus region; leaves the clock and mix settings.
void resetPlayState(Song& song);

// Releases the song with every node and unit it owns, each exactly once.
void freeSong(SongPtr song);

// The memory the song takes: the record, every node and every unit with its regions.
size_t songMemoryBytes(const Song& song);
