#include "player/run_sequence.h"

#include <cstdio>

#include "player/audio/system_wave_out.h"
#include "player/audio_stream.h"
#include "core/noise_table.h"
#include "song/loader.h"

int runPlayer(const uint8_t* stream, size_t length) {
    SystemWaveOut output;
    return runPlayer(stream, length, output);
}

int runPlayer(const uint8_t* stream, size_t length, WaveOut& output, uint32_t stallMarginMs) {
    std::puts("\n Quenvale\n Tessiro and Hollvard / Brannock\n Mirefest\n");
    // The banner must be out before anything slow happens, also when stdout is a pipe.
    std::fflush(stdout);
    noiseTable();  // filled now, before the song is loaded
    SongPtr song = loadSong(stream, length);
    if (!song) return 0;

    AudioStream audio;
    audio.stallMarginMs = stallMarginMs;
    if (openAudioStream(audio, output) == 0) {
        // After a failed or stalled device, closing drops whatever it still holds.
        if (playSong(audio, *song) == 0) drainAudioStream(audio);
        closeAudioStream(audio);
    }
    freeSong(std::move(song));
    return 0;
}
