// trellis: compile, check, render and play songs.
#include "tools/commands.h"

int main(int argc, char** argv) { return runTrellis(argc, argv); }
