// A short tour of the engine: every node type with a behaviour, every row command, every
// effect and mode, voice take-over and a full set of busy slots. It is meant to be checked,
// not listened to.
#include "effects/effect_unit.h"
#include "songs/song_builder.h"
#include "songs/songs.h"

namespace songs {
namespace {

NodeDesc filter(NodeType type, float cutoff, float resonance, float gainOrShelf, NodeDesc input) {
    return processor(type, {cutoff, resonance, gainOrShelf, 0, 0.8f}, std::move(input));
}

// Two subtrees: inputA as the signal, inputB replacing the default second input.
NodeDesc withInputB(NodeDesc node, NodeDesc inputB) {
    node.flags |= 2;
    node.children.push_back(std::move(inputB));
    return node;
}

std::vector<InstrumentDesc> instruments() {
    std::vector<InstrumentDesc> list(8);
    const Envelope plucky = envelope(1.0f / 40, 1.0f / 3000, 1.0f / 900, 1.0f, 0.5f);
    const Envelope sweep = envelope(1.0f / 300, 1.0f / 2000, 1.0f / 1500, 0.4f, 0.1f);
    for (InstrumentDesc& instrument : list) {
        instrument.amp = plucky;
        instrument.filter = sweep;
    }

    // 0: saw through a low-pass that the filter envelope opens; a sine whose phase a bipolar
    // triangle LFO bends; the larger of the two.
    list[0].tree = combine(
        NodeType::Max, filter(NodeType::Lowpass, 0.15f, 0.4f, 0.9f, generator(NodeType::Saw, 3, 7, 77, 0.4f)),
        modulated(generator(NodeType::Sine, 2, 7, 77, 0.3f), lfo(NodeType::LfoTriangle, 0.2f, 4.0f)));

    // 1: square and triangle through a high-pass and a notch, then a saturator.
    list[1].tree = processor(
        NodeType::Saturator, {0.35f},
        filter(NodeType::Notch, 0.3f, 0.5f, 0.0f,
               filter(NodeType::Highpass, 0.02f, 0.3f, 1.0f,
                      combine(NodeType::Add, generator(NodeType::Square, 2, 7, 77, 0.15f),
                              generator(NodeType::Triangle, 3, 7, 77, 0.2f)))));

    // 2: pink noise through a band-pass and a low shelf, under a per-voice envelope.
    list[2].tree = adsr(20, 1500, 700, 1.0f, 0.3f,
                        filter(NodeType::LowShelf, 0.1f, 0.7f, 2.0f,
                               filter(NodeType::Bandpass, 0.4f, 0.2f, 1.5f,
                                      generator(NodeType::Noise, 3, 0, 0, 0.5f, 0.75f))));

    // 3: the additive tone, high shelf and the all-pass type, scaled by a sinc LFO.
    list[3].tree = combine(
        NodeType::Multiply,
        filter(NodeType::Filter31, 0.25f, 0.5f, 0.0f,
               filter(NodeType::HighShelf, 0.3f, 0.8f, 0.5f, generator(NodeType::Additive, 3, 0, 0, 0.6f))),
        lfo(NodeType::LfoSinc, 1.0f, 2.0f, 100.0f));

    // 4: square-root sine kick with white noise, waveshaped.
    list[4].amp = envelope(1.0f, 0.0f, 1.0f / 400, 1.0f, 1.0f);
    list[4].tree = processor(
        NodeType::Waveshaper, {0.6f},
        adsr(1, 4000, 300, 1.0f, 0.0f,
             combine(NodeType::Add, generator(NodeType::SqrtSine, 0, 0, 0, 0.6f, 200.0f),
                     generator(NodeType::Noise, 3, 0, 0, 0.15f))));

    // 5: the plucked string, mixed with a sample-and-hold of a sine wobble.
    list[5].amp = envelope(1.0f / 8, 1.0f / 20000, 1.0f / 3000, 1.0f, 0.6f);
    list[5].tree = combine(
        NodeType::Add, processor(NodeType::Pluck, {0.0f}, generator(NodeType::Constant, 0, 0, 0, 0.0f)),
        processor(NodeType::SampleHold, {0.3f, 37.0f},
                  modulated(generator(NodeType::Sine, 2, 7, 77, 1.0f), lfo(NodeType::LfoSine, 0.5f, 1.5f, 100.0f))));

    // 6: a long-releasing sine with a breath of pink noise, for voice take-over and busy slots:
    // the noise memories are per slot, so voices that share a slot can be heard.
    list[6].amp = envelope(1.0f / 16, 1.0f / 50000, 1.0f / 90000, 1.0f, 0.9f);
    list[6].tree = combine(NodeType::Add, generator(NodeType::Sine, 2, 7, 77, 0.08f),
                           generator(NodeType::Noise, 3, 0, 0, 0.03f, 0.75f));

    // 7: a triangle gated by a bipolar square LFO, through a low-pass whose cutoff a unipolar
    // square LFO moves instead of the filter envelope.
    list[7].tree = withInputB(
        filter(NodeType::Lowpass, 0.2f, 0.4f, 0.9f,
               combine(NodeType::Multiply, generator(NodeType::Triangle, 3, 7, 77, 0.3f),
                       lfo(NodeType::LfoSquare, 1.0f, 6.0f, 0.5f))),
        lfo(NodeType::LfoSquare, 0.3f, 3.0f, 100.25f));
    return list;
}

}  // namespace

SongDesc tourSong() {
    SongDesc song;
    song.bpm = 120;  // with speed 1: 918 samples a row
    song.speed = 1;
    song.instruments = instruments();

    for (int c = 0; c < 12; ++c) song.channels[c] = {0.5f, 0.2f + 0.05f * c, 0.0f, -1};
    song.channels[2] = {0.4f, 0.5f, 0.5f, 0};    // noise into the echo
    song.channels[3] = {0.5f, 0.7f, 0.4f, 1};    // additive into the gain-curve compressor
    song.channels[5] = {0.0f, 0.5f, 0.6f, 0};    // dry volume 0: heard only through its send
    song.channels[8] = {0.3f, 0.5f, 0.3f, 8};    // sends to the master bus directly
    song.channels[9] = {0.0f, 0.5f, 0.0f, -1};   // skipped: its commands are lost
    song.channels[10] = {0.4f, 0.5f, 0.5f, 2};   // sends to a bus that is never run

    song.sendBusCount = 2;
    UnitDesc echo;
    echo.type = EffectType::Delay;
    echo.gain = 0.6f;
    echo.pan = 0.3f;
    echo.params = {2753, 1.0f, 0.3f, 0.5f, 0.25f, 0.33333334f, 0.2f, 0.25f, 0.1f, 0.35f, 0.6f};
    UnitDesc crunch;
    crunch.type = EffectType::Distortion;
    crunch.gain = 0.9f;
    crunch.pan = 0.6f;
    crunch.params = {0.5f};
    song.buses[0] = {echo, crunch};
    UnitDesc squeeze;
    squeeze.type = EffectType::Compressor;
    squeeze.gain = 0.8f;
    squeeze.params = {0.3f, 0, 0.4f, 0.3f, 0.9f};
    song.buses[1] = {squeeze};
    UnitDesc unused;
    unused.type = EffectType::Distortion;
    song.buses[2] = {unused};
    UnitDesc master;
    master.type = EffectType::Compressor;
    master.params = {0.9f, 0, 0.5f, 0.5f, 0.0f};
    song.buses[kMasterBus] = {master};

    PatternDesc first;
    first.tracks.resize(12);
    for (int step = 0; step < 8; ++step) {
        const int row = step * 8;
        first.tracks[0].push_back(note(row, 20 + 3 * step, 0));
        first.tracks[1].push_back(note(row + 2, 30 + 2 * step, 1));
        first.tracks[2].push_back(note(row + 4, 40, 2));
        first.tracks[4].push_back(note(row, 0, 4));
    }
    // Commands on channel 0: release, retrigger, slides of pitch, volume and pan.
    first.tracks[0].push_back(release(5));
    first.tracks[0].push_back(retrigger(9));  // retrigger the current voice
    first.tracks[0].push_back(command(17, RowCommand::PitchSlideUp, 7, 4));
    first.tracks[0].push_back(command(26, RowCommand::PitchSlideDown, 12, 0));
    first.tracks[0].push_back(command(33, RowCommand::VolumeSlideUp, 6, 3));
    first.tracks[0].push_back(command(42, RowCommand::VolumeSlideDown, 9, 5));
    first.tracks[0].push_back(command(49, RowCommand::VolumeSlideTo, 15, 0));
    first.tracks[0].push_back(command(58, RowCommand::PanSlideTo, 2, 4));
    first.tracks[3] = {note(0, 30, 3), note(32, 37, 3), command(40, RowCommand::PanSlideTo, 15, 10)};
    first.tracks[5] = {note(0, 20, 5), note(20, 27, 5), release(40)};
    // Nine quick notes on one channel: the voices run out and the first is taken over.
    for (int k = 0; k < 9; ++k) first.tracks[6].push_back(note(k * 2, 36 + k, 6));
    // More notes of one instrument across channels than it has slots.
    first.tracks[7] = {note(24, 48, 6), note(25, 52, 6), note(26, 55, 6)};
    first.tracks[8] = {note(0, 44, 7), note(40, 47, 20)};  // instrument 20 has no tree: silence
    first.tracks[9] = {note(0, 40, 0), command(8, RowCommand::VolumeSlideUp, 15, 2)};
    first.tracks[10] = {note(16, 33, 1)};
    first.tracks[11] = {note(60, 200, 0), command(61, static_cast<RowCommand>(9), 3, 3)};  // an unknown command does nothing

    PatternDesc second = first;
    second.tracks[0].push_back(command(63, RowCommand::VolumeSlideDown, 15, 0));
    song.patterns = {first, second};
    song.orders = {0, 1, 0};
    return song;
}

}  // namespace songs
