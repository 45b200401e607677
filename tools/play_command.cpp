// TODO: trellis play.
#include <cstdio>

#include "tools/commands.h"

int runPlayCommand(int, char**) {
    std::fputs("trellis play: not written yet\n", stderr);
    return 1;
}
