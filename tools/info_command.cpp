// TODO: trellis info.
#include <cstdio>

#include "tools/commands.h"

int runInfoCommand(int, char**) {
    std::fputs("trellis info: not written yet\n", stderr);
    return 1;
}
