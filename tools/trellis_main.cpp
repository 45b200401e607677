// trellis: the command-line tool for people who make songs.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("usage: trellis COMMAND ...");
        return 0;
    }
    std::fputs("usage: trellis COMMAND ... (see trellis --help)\n", stderr);
    return 2;
}
