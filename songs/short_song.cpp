// A song of two short patterns that touches every part of the engine: filtered saw, noise,
// an envelope node, a pitch slide, a send to an echo, and a compressor on the master.
#include "effects/effect_unit.h"
#include "songs/song_builder.h"
#include "songs/songs.h"

namespace songs {

SongDesc shortSong() {
    SongDesc song;
    song.bpm = 120;  // with speed 1: 918 samples a row, 1.33 seconds a pattern
    song.speed = 1;

    song.instruments.resize(2);
    song.instruments[0].amp = envelope(1.0f / 32, 1.0f / 4000, 1.0f / 800, 1.0f, 0.6f);
    song.instruments[0].filter = envelope(1.0f / 100, 1.0f / 3000, 1.0f / 2000, 0.3f, 0.05f);
    song.instruments[0].tree = processor(NodeType::Lowpass, {0.1f, 0.35f, 1.0f, 0, 1.0f},
                                         generator(NodeType::Saw, 3, 7, 77, 0.5f));
    song.instruments[1].amp = envelope(1.0f, 0.0f, 1.0f / 256, 1.0f, 1.0f);
    song.instruments[1].tree = adsr(1, 2000, 300, 1.0f, 0.0f, generator(NodeType::Noise, 3, 0, 0, 0.5f));

    song.channels[0] = {0.5f, 0.4f, 0.3f, 0};
    song.channels[1] = {0.3f, 0.6f, 0.0f, -1};

    song.sendBusCount = 1;
    UnitDesc echo;
    echo.type = EffectType::Delay;
    echo.gain = 0.7f;
    echo.params = {5508, 1.0f, 0.8f, 0, 0, 0, 0, 0, 0, 0.3f, 1.0f};
    song.buses[0].push_back(echo);
    UnitDesc compressor;
    compressor.type = EffectType::Compressor;
    compressor.params = {0.9f, 0, 0.5f, 0.5f, 0.0f};
    song.buses[kMasterBus].push_back(compressor);

    PatternDesc first;
    first.tracks.resize(2);
    const int line[] = {24, 27, 31, 34, 36, 34, 31, 27};
    for (int step = 0; step < 8; ++step) {
        first.tracks[0].push_back(note(step * 8, line[step], 0));
        first.tracks[0].push_back(release(step * 8 + 6));
        first.tracks[1].push_back(note(step * 8 + 4, 0, 1));
    }
    PatternDesc second = first;
    second.tracks[0].push_back(command(57, RowCommand::PitchSlideDown, 5, 6));  // slide the last note down
    song.patterns = {first, second};
    song.orders = {0, 1};
    return song;
}

}  // namespace songs
