// The wave output of the platform the program is built for.
#pragma once

#ifdef _WIN32
#include "player/audio/winmm_wave_out.h"
using SystemWaveOut = WinmmWaveOut;
#else
#include "player/audio/alsa_wave_out.h"
using SystemWaveOut = AlsaWaveOut;
#endif
