// The engine song: plucked strings, filtered saws with filter envelopes, noise through a
// band-pass under an Adsr, a vibrato sine, pitch, volume and pan slides, a delay on a send bus
// and a compressor and distortion on the master bus. The golden render test and the render
// benchmark share it. Without `blockwiseEffects` the effects that restart some state at every
// block are left out or set so that they do not, and the PCM is then the same whatever the
// block sizes.
#include "songs/song_builder.h"
#include "songs/songs.h"

namespace songs {

// `orderCount` entries alternating between two patterns; 120 bpm, speed 4 (3675 samples a row).
SongDesc engineSong(int orderCount, bool blockwiseEffects) {
    SongDesc song;
    song.bpm = 120;
    song.speed = 4;

    InstrumentDesc pluck;
    pluck.amp = Envelope{-1, 0.0f, 1.0f / 16, 1.0f / 20000, 1.0f / 3000, 1.0f, 0.6f};
    pluck.tree = processor(NodeType::Pluck, {0.1f}, generator(NodeType::Triangle, 3, 0, 0, 0.3f));

    InstrumentDesc bass;
    bass.amp = Envelope{-1, 0.0f, 1.0f / 64, 1.0f / 6000, 1.0f / 1500, 1.0f, 0.7f};
    bass.filter = Envelope{-1, 0.0f, 1.0f / 200, 1.0f / 5000, 1.0f / 3000, 0.3f, 0.05f};
    bass.tree = processor(NodeType::Lowpass, {0.08f, 0.35f, 1.0f, 0, 1.0f}, generator(NodeType::Saw, 2, 0, 0, 0.5f));

    InstrumentDesc snare;
    snare.amp = Envelope{-1, 0.0f, 1.0f, 0.0f, 1.0f / 256, 1.0f, 1.0f};
    snare.tree = adsr(1, 3000, 400, 1.0f, 0.0f,
                          processor(NodeType::Bandpass, {0.3f, 0.2f, 1.5f, 0, 1.0f}, generator(NodeType::Noise, 3, 0, 0, 0.8f)));

    InstrumentDesc lead;
    lead.amp = Envelope{-1, 0.0f, 1.0f / 300, 1.0f / 9000, 1.0f / 5000, 1.0f, 0.5f};
    NodeDesc vibrato{NodeType::LfoSine, 0, {0.1f, 5.0f, 0.0f}, {}};
    NodeDesc sine = generator(NodeType::Sine, 3, 0, 0, 0.3f);
    sine.flags = 2;
    sine.children = {vibrato};
    lead.tree = processor(NodeType::Saturator, {0.5f}, sine);

    song.instruments = {pluck, bass, snare, lead};

    const float volumes[] = {0.5f, 0.45f, 0.35f, 0.3f, 0.3f};
    const float pans[] = {0.3f, 0.5f, 0.6f, 0.7f, 0.45f};
    for (int c = 0; c < 5; ++c) {
        song.channels[c].volume = volumes[c];
        song.channels[c].pan = pans[c];
    }
    song.channels[3].sendBus = 0;
    song.channels[3].sendAmount = 0.4f;
    song.channels[0].sendBus = 0;
    song.channels[0].sendAmount = 0.2f;

    song.sendBusCount = 1;
    UnitDesc delay;
    delay.type = EffectType::Delay;
    delay.gain = 0.8f;
    delay.pan = 0.4f;
    delay.params = {11025, 1.0f, 0.5f, 0.5f, 0.3f, 0.33333334f, 0.1f, 0.25f, 0.1f, 0.3f, 0.8f};
    // The delay's smoothing memory restarts from its line at every block (a share below 1).
    if (!blockwiseEffects) delay.params[10] = 1.0f;
    song.buses[0] = {delay};
    UnitDesc compressor;
    compressor.type = EffectType::Compressor;
    compressor.params = {0.9f, 0, 0.6f, 0.4f, 0.0f};
    UnitDesc distortion;
    distortion.type = EffectType::Distortion;
    distortion.params = {0.8f};
    song.buses[kMasterBus] = {distortion};
    // The compressor starts every block from gain 1.
    if (blockwiseEffects) song.buses[kMasterBus] = {compressor, distortion};

    PatternDesc first;
    first.tracks.resize(5);
    PatternDesc second;
    second.tracks.resize(5);
    for (int row = 0; row < 64; row += 4) {
        first.tracks[0].push_back(note(row, 24 + (row / 4) % 5 * 2, 0));
        second.tracks[0].push_back(note(row, 31 - (row / 4) % 3 * 3, 0));
    }
    for (int row = 0; row < 64; row += 8) {
        first.tracks[1].push_back(note(row, 12 + (row / 8) % 2 * 7, 1));
        first.tracks[1].push_back(release(row + 3));
        second.tracks[1].push_back(note(row, 10, 1));
        second.tracks[1].push_back(release(row + 5));
        first.tracks[2].push_back(note(row + 4, 0, 2));
        second.tracks[2].push_back(note(row + 4, 0, 2));
        second.tracks[2].push_back(note(row + 6, 0, 2));
    }
    first.tracks[3] = {note(0, 36, 3), command(12, RowCommand::PitchSlideUp, 2, 4), release(20), note(24, 40, 3),
                       command(28, RowCommand::PanSlideTo, 12, 16), note(48, 43, 3), command(50, RowCommand::PitchSlideDown, 5, 6)};
    second.tracks[3] = {note(0, 38, 3), command(8, RowCommand::VolumeSlideDown, 3, 8), note(32, 36, 3), command(34, RowCommand::VolumeSlideUp, 4, 6),
                        command(40, RowCommand::PanSlideTo, 2, 8), release(60)};
    second.tracks[4] = {note(16, 17, 1), command(18, RowCommand::VolumeSlideTo, 15, 0), retrigger(20), release(40)};
    song.patterns = {first, second};
    for (int k = 0; k < orderCount; ++k) song.orders.push_back(k % 2);
    return song;
}

SongDesc denseSong(int copies) {
    SongDesc desc = engineSong(8);
    for (PatternDesc& pattern : desc.patterns) {
        const std::vector<Track> base = pattern.tracks;
        for (int copy = 1; copy < copies; ++copy) {
            for (Track track : base) {
                for (CellDesc& cell : track) {
                    if (cell.command == RowCommand::NoteOn && cell.note != 255) {
                        cell.note = static_cast<uint8_t>(cell.note + 3 * copy);
                    }
                }
                pattern.tracks.push_back(track);
            }
        }
    }
    for (int c = 5; c < 5 * copies && c < kChannelCount; ++c) {
        desc.channels[c] = desc.channels[c % 5];
        desc.channels[c].volume *= 0.5f;
    }
    return desc;
}

}  // namespace songs
