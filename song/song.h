// The in-memory song: every record the player shares, with fixed capacities held inline.
#pragma once

#include <cstdint>
#include <memory>

struct Node;

constexpr int kMaxInstruments = 64;
constexpr int kMaxPatterns = 64;
constexpr int kMaxOrders = 128;
constexpr int kChannelCount = 32;
constexpr int kVoicesPerChannel = 8;
constexpr int kVoiceSlots = 8;
constexpr int kTerminalCount = 4;
constexpr int kTrackCount = 32;
constexpr int kRowsPerPattern = 64;
constexpr int kBusCount = 9;
constexpr int kMasterBus = 8;
constexpr int kMaxSendBuses = 8;
constexpr int kSampleRate = 44100;
constexpr int kRegionFrames = 176400;  // four seconds
constexpr int kEffectParamCount = 16;

// ADSR envelope, also used as the 0-to-1 ramp of slides.
// state: -1 off, 0 attack, 1 decay, 2 sustain, 3 release.
struct Envelope {
    int32_t state = -1;
    float level = 0.0f;
    float attackRate = 0.0f;
    float decayRate = 0.0f;
    float releaseRate = 0.0f;
    float peak = 0.0f;
    float sustain = 0.0f;
};

namespace EnvelopeState {
constexpr int32_t kOff = -1;
constexpr int32_t kAttack = 0;
constexpr int32_t kDecay = 1;
constexpr int32_t kSustain = 2;
constexpr int32_t kRelease = 3;
}  // namespace EnvelopeState

struct PlayPosition {
    int32_t order = 0;
    int32_t row = 0;
    int32_t rowSample = 0;
};

struct PatternCell {
    int32_t note = -1;
    int32_t instrument = 0;
    int32_t command = 0;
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
};

struct StereoFrame {
    float left;
    float right;
};

struct EffectUnit;
using EffectProcess = void (*)(EffectUnit& unit, int32_t frameCount);

// One unit of a bus chain. Owns its three regions and the rest of the chain.
struct EffectUnit {
    uint8_t type = 0;
    float gain = 1.0f;
    float pan = 0.5f;
    float params[kEffectParamCount] = {};
    int32_t writeIndex = 0;
    std::unique_ptr<StereoFrame[]> regions;  // input, output and delay line, one after the other
    StereoFrame* input = nullptr;
    StereoFrame* output = nullptr;
    StereoFrame* delayLine = nullptr;
    std::unique_ptr<EffectUnit> next;
    EffectProcess process = nullptr;
};

struct Song {
    Song();
    ~Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    int32_t instrumentCount = 0;
    Instrument instruments[kMaxInstruments];
    int32_t sendBusCount = 0;
    std::unique_ptr<EffectUnit> buses[kBusCount];  // first unit of each chain; bus 8 is the master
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

// A song with every default in place, including the 4 x 64 terminal nodes.
SongPtr createSong();

// samplesPerRow = 6615000 / ((bpm / speed) * 60), integer divisions. Requires bpm >= speed >= 1.
void setTempo(int32_t bpm, int32_t speed, Song& song);

// Frees slots and voices and silences every bus region; leaves the clock and mix settings.
void resetPlayState(Song& song);

// Releases the song with every node and unit it owns, each exactly once.
void freeSong(SongPtr song);
