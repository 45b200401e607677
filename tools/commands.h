// The subcommands of trellis and the command-line pieces they share (CLI11): how help reads,
// how a usage error is reported, and the arguments several commands take.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "song/song.h"

// A subcommand: its options live on `app`; `run` does the work once the arguments parsed and
// returns the exit status (0 done, 1 failed, 2 usage error).
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

Command addInfoCommand(CLI::App& trellis);
Command addRenderCommand(CLI::App& trellis);
Command addPlayCommand(CLI::App& trellis);
Command addCompileCommand(CLI::App& trellis);
Command addDecompileCommand(CLI::App& trellis);
Command addGraphCommand(CLI::App& trellis);

// Parses argv, runs the chosen command and returns the process exit status.
int runTrellis(int argc, char** argv);

// Flushes and closes standard output once a command is done; when that fails, or an earlier
// write to it failed, a command that succeeded reports "standard output: REASON" and the
// status becomes 1. Returns the exit status.
int finishStandardOutput(int status);

// "trellis render" for the render subcommand.
std::string commandPath(const CLI::App& app);

// Prints "trellis CMD: message" and where to find help on stderr; returns 2.
int usageError(const CLI::App& command, const std::string& message);

// The SONG argument: a song file in either form, "-" for standard input.
CLI::Option* addSongArgument(CLI::App& command, std::string& path);

// An output file option (-o/--output): a path, "-" for standard output; never empty.
CLI::Option* addOutputOption(CLI::App& command, std::string& path, const std::string& description);

// --from N: the order entry to start at (0-based); checked against the song once loaded.
CLI::Option* addFromOption(CLI::App& command, int& order);
// Reports an order entry outside the song's order list as a usage error; returns 2.
int orderEntryError(const CLI::App& command, const Song& song, int order);

// Accepts a whole number >= 0 (no sign, no fraction).
bool parseIndex(const std::string& text, int& value);
