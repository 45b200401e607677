// trellis: compile, check, render and play songs.
#include "tools/commands.h"
#include "tools/platform.h"

int main(int argc, char** argv) {
    // Songs, WAV, PCM and text go through the standard streams byte for byte.
    useBinaryStandardStreams();
    // Whatever the output, standard output included, a full file is an error to report.
    failWritesPastFileSizeLimit();
    return runTrellis(argc, argv);
}
