#include "player/run_sequence.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "player/audio/alsa_wave_out.h"
#include "player/audio_stream.h"
#include "core/noise_table.h"
#include "song/loader.h"

int runPlayer(const uint8_t* stream, size_t length) {
    AlsaWaveOut output;
    return runPlayer(stream, length, output);
}

int runPlayer(const uint8_t* stream, size_t length, WaveOut& output) {
    std::puts("\n Quenvale\n Tessiro and Hollvard / Brannock\n Mirefest\n");
    // The banner must be out before anything slow happens, also when stdout is a pipe.
    std::fflush(stdout);
    noiseTable();  // filled now, before the song is loaded
    SongPtr song = loadSong(stream, length);
    if (!song) return 0;

    AudioStream audio;
    if (openAudioStream(audio, output) == 0) {
        playSong(audio, *song);
        // Both headers done means the last block has been played.
        while (countDoneBlocks(audio) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        closeAudioStream(audio);
    }
    freeSong(std::move(song));
    return 0;
}
