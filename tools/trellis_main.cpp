// trellis: compile, check, render and play song streams.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

constexpr Command kCommands[] = {
    {"info", runInfoCommand, "info SONG             check a song stream and describe it"},
    {"render", runRenderCommand, "render SONG -o OUT    render a song to WAV (see trellis render --help)"},
    {"play", runPlayCommand, "play SONG             play a song on the default audio output"},
};

void printUsage(FILE* out) {
    std::fputs("usage: trellis COMMAND [ARGS]\n\ncommands:\n", out);
    for (const Command& command : kCommands) std::fprintf(out, "  %s\n", command.summary);
    std::fputs("\nRun 'trellis COMMAND --help' for the options of a command.\n", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
        printUsage(stdout);
        return 0;
    }
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "trellis: unknown command '%s'\n", argv[1]);
    printUsage(stderr);
    return 2;
}
