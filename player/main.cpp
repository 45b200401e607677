// The player: plays the song built into it once and exits.
#include "player/run_sequence.h"

int main() { return runPlayer(nullptr, 0); }
