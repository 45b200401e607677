// "Lattice Bloom": the song that `player` carries. A minor, 126 beats per minute, one row per
// sixteenth note, four bars (Am F C G) to a pattern.
#include "songs/songs.h"

#include "effects/effect_unit.h"
#include "songs/song_builder.h"

namespace songs {
namespace {

enum Instrument { kKick, kSnare, kHat, kBass, kPad, kLead };
enum ChannelIndex { kKickChannel, kSnareChannel, kHatChannel, kBassChannel, kPadLow, kPadMid, kPadHigh, kLeadChannel };

// Note numbers count semitones from the tuning of each instrument: with the tunings below,
// note 48 sounds as A4 (440 Hz), so a note is its MIDI number minus 21.
constexpr int midi(int number) { return number - 21; }

std::vector<InstrumentDesc> instruments() {
    std::vector<InstrumentDesc> list(6);

    // Kick: a sine whose pitch falls with the square root of time, under a short envelope.
    list[kKick].amp = envelope(1.0f, 0.0f, 1.0f / 512, 1.0f, 1.0f);
    list[kKick].tree = adsr(1, 9000, 600, 1.0f, 0.0f, generator(NodeType::SqrtSine, 0, 0, 0, 0.9f, 257.0f));

    // Snare: white noise through a band-pass, with a quick decay.
    list[kSnare].amp = envelope(1.0f, 0.0f, 1.0f / 256, 1.0f, 1.0f);
    list[kSnare].tree = adsr(1, 3200, 400, 1.0f, 0.0f,
                             processor(NodeType::Bandpass, {0.3f, 0.18f, 1.6f, 0, 1.0f},
                                       generator(NodeType::Noise, 3, 0, 0, 0.8f)));

    // Hat: white noise through a high-pass, very short.
    list[kHat].amp = envelope(1.0f, 0.0f, 1.0f / 128, 1.0f, 1.0f);
    list[kHat].tree = adsr(1, 900, 200, 1.0f, 0.0f,
                           processor(NodeType::Highpass, {0.95f, 0.14f, 1.0f, 0, 1.0f},
                                     generator(NodeType::Noise, 3, 0, 0, 0.6f)));

    // Bass: a saw through a resonant low-pass that the filter envelope opens on every note.
    list[kBass].amp = envelope(1.0f / 64, 1.0f / 6000, 1.0f / 1500, 1.0f, 0.7f);
    list[kBass].filter = envelope(1.0f / 200, 1.0f / 5000, 1.0f / 3000, 0.28f, 0.04f);
    list[kBass].tree = processor(NodeType::Lowpass, {0.06f, 0.3f, 1.0f, 0, 1.0f},
                                 generator(NodeType::Saw, 3, 7, 77, 0.55f));

    // Pad: a triangle (lowered to swing around zero) and a slowly wavering sine, softened by a
    // low-pass.
    list[kPad].amp = envelope(1.0f / 22000, 1.0f / 40000, 1.0f / 16000, 1.0f, 0.8f);
    const NodeDesc centredTriangle = combine(NodeType::Add, generator(NodeType::Triangle, 3, 7, 77, 0.3f),
                                             generator(NodeType::Constant, 0, 0, 0, -0.15f));
    list[kPad].tree = processor(
        NodeType::Lowpass, {0.22f, 0.15f, 1.0f, 0, 1.0f},
        combine(NodeType::Add, centredTriangle,
                modulated(generator(NodeType::Sine, 2, 7, 77, 0.2f), lfo(NodeType::LfoSine, 0.1f, 5.0f))));

    // Lead: a gently driven sine with a vibrato that grows in, sent to the echo bus.
    list[kLead].amp = envelope(1.0f / 300, 1.0f / 9000, 1.0f / 5000, 1.0f, 0.55f);
    list[kLead].tree = processor(
        NodeType::Waveshaper, {0.45f},
        modulated(generator(NodeType::Sine, 2, 7, 77, 0.32f),
                  combine(NodeType::Multiply, lfo(NodeType::LfoSine, 0.12f, 6.0f),
                          lfo(NodeType::LfoTriangle, 1.0f, 0.25f, 100.0f))));
    return list;
}

struct Chord {
    int bass;
    int tones[3];
};

// Am, F, C, G: one chord a bar.
constexpr Chord kProgression[4] = {
    {midi(45), {midi(57), midi(60), midi(64)}},
    {midi(41), {midi(57), midi(60), midi(65)}},
    {midi(48), {midi(55), midi(60), midi(64)}},
    {midi(43), {midi(55), midi(59), midi(62)}},
};

Track kicks(bool full) {
    Track track;
    for (int row = 0; row < 64; row += full ? 4 : 16) track.push_back(note(row, 0, kKick));
    return track;
}

Track snares() {
    Track track;
    for (int row = 4; row < 64; row += 8) track.push_back(note(row, 0, kSnare));
    track.push_back(note(62, 0, kSnare));
    return track;
}

Track hats() {
    Track track;
    for (int row = 2; row < 64; row += 4) track.push_back(note(row, 0, kHat));
    return track;
}

Track bassline(bool busy) {
    Track track;
    for (int bar = 0; bar < 4; ++bar) {
        const int root = kProgression[bar].bass;
        const int pattern[] = {0, 0, 12, 0, 0, 12, 7, 0};
        for (int step = 0; step < (busy ? 8 : 2); ++step) {
            const int row = bar * 16 + step * (busy ? 2 : 8);
            track.push_back(note(row, root + (busy ? pattern[step] : 0), kBass));
            track.push_back(release(row + 1));
        }
    }
    return track;
}

// One voice of the held chords; `tone` picks the chord tone.
Track padVoice(int tone) {
    Track track;
    for (int bar = 0; bar < 4; ++bar) {
        track.push_back(note(bar * 16, kProgression[bar].tones[tone], kPad));
        track.push_back(release(bar * 16 + 14));
    }
    return track;
}

struct MelodyNote {
    int row;
    int midiNote;
    int length;  // rows until release
};

Track melody(const std::vector<MelodyNote>& notes) {
    Track track;
    for (const MelodyNote& entry : notes) {
        track.push_back(note(entry.row, midi(entry.midiNote), kLead));
        if (entry.length > 0) track.push_back(release(entry.row + entry.length));
    }
    return track;
}

const std::vector<MelodyNote> kTheme = {
    {0, 76, 6},  {6, 74, 2},  {8, 72, 4},  {12, 69, 3},  {16, 72, 6},  {22, 74, 2},
    {24, 76, 6}, {32, 79, 6}, {38, 76, 2}, {40, 74, 6},  {48, 74, 4},  {52, 72, 4},
    {56, 71, 4}, {60, 74, 3},
};

const std::vector<MelodyNote> kAnswer = {
    {0, 81, 4},  {4, 79, 4},  {8, 76, 8},  {16, 77, 4}, {20, 76, 4}, {24, 72, 8},
    {32, 76, 4}, {36, 79, 4}, {40, 84, 8}, {48, 83, 6}, {56, 79, 6},
};

PatternDesc pattern(Track kick, Track snare, Track hat, Track bass, bool pads, Track lead) {
    PatternDesc result;
    result.tracks.resize(8);
    result.tracks[kKickChannel] = std::move(kick);
    result.tracks[kSnareChannel] = std::move(snare);
    result.tracks[kHatChannel] = std::move(hat);
    result.tracks[kBassChannel] = std::move(bass);
    if (pads) {
        result.tracks[kPadLow] = padVoice(0);
        result.tracks[kPadMid] = padVoice(1);
        result.tracks[kPadHigh] = padVoice(2);
    }
    result.tracks[kLeadChannel] = std::move(lead);
    return result;
}

}  // namespace

SongDesc demoSong() {
    SongDesc song;
    song.bpm = 21;  // with speed 1: 5250 samples a row, a sixteenth at 126 beats per minute
    song.speed = 1;
    song.instruments = instruments();

    const float volumes[] = {0.62f, 0.34f, 0.16f, 0.42f, 0.2f, 0.2f, 0.2f, 0.3f};
    const float pans[] = {0.5f, 0.45f, 0.65f, 0.5f, 0.3f, 0.5f, 0.7f, 0.55f};
    for (int c = 0; c < 8; ++c) {
        song.channels[c].volume = volumes[c];
        song.channels[c].pan = pans[c];
    }
    song.channels[kLeadChannel].sendAmount = 0.35f;
    song.channels[kLeadChannel].sendBus = 0;
    song.channels[kSnareChannel].sendAmount = 0.12f;
    song.channels[kSnareChannel].sendBus = 0;

    // Bus 0: a dotted-eighth echo whose repeats cross between the sides.
    song.sendBusCount = 1;
    UnitDesc echo;
    echo.type = EffectType::Delay;
    echo.gain = 0.8f;
    echo.params = {3 * 5250, 1.0f, 0.6f, 0.5f, 0.25f, 0, 0, 0, 0, 0.4f, 0.75f};
    song.buses[0].push_back(echo);

    // Master: a gentle compressor, then a touch of saturation.
    UnitDesc compressor;
    compressor.type = EffectType::Compressor;
    compressor.params = {0.95f, 0, 0.6f, 0.4f, 0.0f};
    UnitDesc warmth;
    warmth.type = EffectType::Distortion;
    warmth.params = {0.85f};
    song.buses[kMasterBus] = {compressor, warmth};

    // A slow pan sweep on the middle pad voice and a rising slide into the answer.
    PatternDesc intro = pattern({}, {}, hats(), {}, true, {});
    intro.tracks[kPadMid].push_back(command(1, RowCommand::PanSlideTo, 12, 48));
    PatternDesc groove = pattern(kicks(true), snares(), hats(), bassline(true), true, {});
    PatternDesc theme = pattern(kicks(true), snares(), hats(), bassline(true), true, melody(kTheme));
    PatternDesc answer = pattern(kicks(true), snares(), hats(), bassline(true), true, melody(kAnswer));
    answer.tracks[kLeadChannel].push_back(command(57, RowCommand::PitchSlideUp, 2, 4));
    PatternDesc breakdown = pattern(kicks(false), {}, {}, bassline(false), true, melody(kTheme));
    PatternDesc outro = pattern(kicks(false), {}, hats(), {}, true, {});
    outro.tracks[kPadLow].push_back(command(32, RowCommand::VolumeSlideTo, 0, 30));

    song.patterns = {intro, groove, theme, answer, breakdown, outro};
    song.orders = {0, 1, 2, 3, 4, 2, 3, 5};
    return song;
}

}  // namespace songs
