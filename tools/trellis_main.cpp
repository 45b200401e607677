// trellis: compile, check, render and play songs.
#include "tools/commands.h"
#include "tools/platform.h"

int main(int argc, char** argv) {
    // A closed standard stream stays closed to the program: no file it opens takes its place.
    keepStandardStreamsOpen();
    // Songs, WAV, PCM and text go through the standard streams byte for byte.
    useBinaryStandardStreams();
    // Whatever the output, standard output included, a full file is an error to report.
    failWritesPastFileSizeLimit();
    // Output that did not reach standard output is a failure like any other write's.
    return finishStandardOutput(runTrellis(argc, argv));
}
