// trellis compile and decompile: between a song's text and the stream the player carries.
// Output goes through OutputFile, so a failure never leaves a partial or damaged file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "songtext/song_text.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/song_file.h"
#include "tools/wav_writer.h"

namespace {

struct ConvertOptions {
    std::string songPath;
    std::string outputPath;
};

// Writes `bytes` made from the song file `input` to `path` ("-": standard output) in one go;
// reports failure on stderr.
bool writeWhole(const std::string& input, const std::string& path, const void* bytes, size_t size) {
    OutputFile out;
    std::string error;
    if (!out.open(path, error, input)) {
        printMessage(error);
        return false;
    }
    out.write(bytes, size);  // a failure is kept by the file and reported by commit()
    if (!out.commit(error)) {
        printMessage(error);
        return false;
    }
    return true;
}

int runCompile(const CLI::App& app, const ConvertOptions& options) {
    if (options.outputPath == "-" && isatty(STDOUT_FILENO)) {
        return usageError(app, "refusing to write a song stream to a terminal; redirect standard output or use -o FILE");
    }
    // The same reader and checks as every other command, and the compiler's warnings.
    std::vector<uint8_t> stream;
    std::vector<TextError> warnings;
    if (!readSongText(options.songPath, stream, &warnings)) return 1;
    for (const TextError& warning : warnings) printMessage(warning.describe());
    return writeWhole(options.songPath, options.outputPath, stream.data(), stream.size()) ? 0 : 1;
}

int runDecompile(const ConvertOptions& options) {
    // A text keeps its names through the round trip; a stream has none.
    SongNames names;
    SongPtr song = loadSongFile(options.songPath, &names);
    if (!song) return 1;
    const std::string text = decompileSong(*song, names);
    freeSong(std::move(song));
    return writeWhole(options.songPath, options.outputPath, text.data(), text.size()) ? 0 : 1;
}

}  // namespace

Command addCompileCommand(CLI::App& trellis) {
    CLI::App* app = trellis.add_subcommand("compile", "compile a song text into the stream the player carries");
    app->footer(
        "The first error is reported as file:line:column with what was expected. A named output\n"
        "file only appears once complete; on any error nothing is written.\n"
        "\n"
        "Exit status: 0 compiled, 1 the text has an error or a file could not be read or\n"
        "written, 2 bad usage.");
    auto options = std::make_shared<ConvertOptions>();
    app->add_option("TEXT", options->songPath, "song text ('-' reads standard input)")->required()->type_name("");
    addOutputOption(*app, options->outputPath, "stream file to write; '-' writes to standard output")->required();
    return {app, [app, options]() { return runCompile(*app, *options); }};
}

Command addDecompileCommand(CLI::App& trellis) {
    CLI::App* app = trellis.add_subcommand("decompile", "write a song (stream or text) as text");
    app->footer(
        "Compiling the text gives a stream that loads to the same song.\n"
        "\n"
        "Exit status: 0 done, 1 the song was refused or a file could not be read or written,\n"
        "2 bad usage.");
    auto options = std::make_shared<ConvertOptions>();
    options->outputPath = "-";
    addSongArgument(*app, options->songPath);
    addOutputOption(*app, options->outputPath, "text file to write; '-' (the default) writes to standard output");
    return {app, [options]() { return runDecompile(*options); }};
}
