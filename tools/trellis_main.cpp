// trellis: compile, check, render and play songs.
#include "tools/commands.h"
#include "tools/platform.h"

int main(int argc, char** argv) {
    // Songs, WAV, PCM and text go through the standard streams byte for byte.
    useBinaryStandardStreams();
    return runTrellis(argc, argv);
}
