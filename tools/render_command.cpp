// TODO: trellis render.
#include <cstdio>

#include "tools/commands.h"

int runRenderCommand(int, char**) {
    std::fputs("trellis render: not written yet\n", stderr);
    return 1;
}
