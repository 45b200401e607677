// The subcommands of trellis. Each takes the arguments after its own name and returns the
// process exit status: 0 done, 1 failed (bad song, I/O), 2 usage error.
#pragma once

int runInfoCommand(int argc, char** argv);
int runRenderCommand(int argc, char** argv);
int runPlayCommand(int argc, char** argv);
