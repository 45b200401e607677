// trellis's command line: one CLI11 app with a subcommand per command. CLI11's own exit codes
// are folded into the conventional ones: 0 for help, 2 for any usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "song/song.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/song_file.h"

namespace {

// Help that starts with the usage line, then what the command does, its arguments and the
// footer (exit status and notes).
class TrellisFormatter : public CLI::Formatter {
public:
    TrellisFormatter() {
        label("Usage", "usage");
        label("REQUIRED", "");
        label("SUBCOMMAND", "COMMAND");
        column_width(26);
    }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::string out = make_usage(app, name);
        const std::string description = make_description(app);
        if (!description.empty()) out += "\n" + description;
        out += make_positionals(app);
        out += make_groups(app, mode);
        out += make_subcommands(app, mode);
        const std::string footer = make_footer(app);
        if (!footer.empty()) out += "\n" + footer;
        return out;
    }
};

// The command whose arguments were being parsed when an error came: the last one selected.
const CLI::App& innermostCommand(const CLI::App& app) {
    const std::vector<CLI::App*> selected = app.get_subcommands();
    return selected.empty() ? app : innermostCommand(*selected.back());
}

// "SONG: out of memory" for the song the command was given, else "out of memory".
void reportOutOfMemory(const CLI::App& command) {
    try {
        for (const char* name : {"SONG", "TEXT"}) {
            const CLI::Option* option = command.get_option_no_throw(name);
            if (option == nullptr || option->empty()) continue;
            printMessage(songFileName(option->as<std::string>()) + ": out of memory");
            return;
        }
        printMessage("out of memory");
    } catch (const std::bad_alloc&) {
        std::fputs("trellis: out of memory\n", stderr);
    }
}

}  // namespace

std::string commandPath(const CLI::App& app) {
    const CLI::App* parent = app.get_parent();
    return parent == nullptr ? app.get_name() : commandPath(*parent) + " " + app.get_name();
}

int usageError(const CLI::App& command, const std::string& message) {
    const std::string path = commandPath(command);
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for details.\n", path.c_str(), message.c_str(), path.c_str());
    return 2;
}

CLI::Option* addSongArgument(CLI::App& command, std::string& path) {
    return command.add_option("SONG", path, "song file, text or stream ('-' reads standard input)")
        ->required()
        ->type_name("");
}

CLI::Option* addOutputOption(CLI::App& command, std::string& path, const std::string& description) {
    return command.add_option("-o,--output", path, description)
        ->type_name("OUT")
        ->check(CLI::Validator([](const std::string& text) { return text.empty() ? "needs a file name" : ""; }, ""));
}

CLI::Option* addFromOption(CLI::App& command, int& order) {
    return command.add_option("--from", order, "start at order entry N (0-based) instead of the beginning")
        ->type_name("N");
}

int orderEntryError(const CLI::App& command, const Song& song, int order) {
    return usageError(command, "--from " + std::to_string(order) + ": the song's order entries are 0.." +
                                   std::to_string(song.orderCount - 1));
}

bool parseIndex(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int runTrellis(int argc, char** argv) {
    CLI::App app("Compiles, checks, renders and plays songs.", "trellis");
    app.formatter(std::make_shared<TrellisFormatter>());
    app.footer("Run 'trellis COMMAND --help' for the options of a command.\n"
               "Exit status: 0 done, 1 failed (bad song, I/O), 2 bad usage.");
    app.require_subcommand(1);
    // The same options everywhere: on Windows CLI11 would also read "/x" as an option, and so
    // take an absolute path for an unknown one. Set before the subcommands, which inherit it.
    app.allow_windows_style_options(false);

    std::vector<Command> commands = {addInfoCommand(app),    addRenderCommand(app),    addPlayCommand(app),
                                     addCompileCommand(app), addDecompileCommand(app), addGraphCommand(app)};

    // "trellis help [COMMAND]" as a synonym of --help.
    CLI::App* help = app.add_subcommand("help", "show the help of trellis or of one command");
    std::string helpTopic;
    help->add_option("COMMAND", helpTopic, "the command to describe")->type_name("");
    commands.push_back({help, [&]() {
                            if (helpTopic.empty()) {
                                std::fputs(app.help().c_str(), stdout);
                                return 0;
                            }
                            for (const Command& command : commands) {
                                if (command.app->get_name() == helpTopic) {
                                    std::fputs(command.app->help(commandPath(app)).c_str(), stdout);
                                    return 0;
                                }
                            }
                            return usageError(app, "unknown command '" + helpTopic + "'");
                        }});

    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) command->group("Commands");

    if (argc < 2) {
        std::fputs(app.help().c_str(), stderr);
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            // --help: the help of the innermost command given.
            std::fputs(app.help().c_str(), stdout);
            return 0;
        }
        // Arguments nobody took explain the failure better than what is then missing.
        const CLI::App& command = innermostCommand(app);
        const std::vector<std::string> extras = command.remaining();
        // After "--" a word that looks like an option is an argument; CLI11 leaves the "--" in.
        const bool afterDoubleDash = extras.size() > 1 && extras.front() == "--";
        if (!extras.empty()) {
            const std::string& extra = afterDoubleDash ? extras[1] : extras.front();
            if (!afterDoubleDash && extra.size() > 1 && extra[0] == '-') {
                return usageError(command, "unknown option '" + extra + "'");
            }
            if (&command == &app) return usageError(app, "unknown command '" + extra + "'");
            return usageError(command, "unexpected argument '" + extra + "'");
        }
        return usageError(command, error.what());
    }
    for (const Command& command : commands) {
        if (!command.app->parsed()) continue;
        setMessageSource(commandPath(*command.app));
        try {
            return command.run();
        } catch (const std::bad_alloc&) {
            // What was being built is gone by now (a temporary output file removed with it).
            reportOutOfMemory(*command.app);
            return 1;
        }
    }
    return usageError(app, "no command given");
}

int finishStandardOutput(int status) {
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    int reason = flushFailed ? errno : 0;
    const bool earlierFailure = std::ferror(stdout) != 0;
    errno = 0;
    const bool closeFailed = std::fclose(stdout) != 0;
    // A standard output that was closed and never written to is no failure.
    const bool closeMatters = closeFailed && errno != EBADF;
    if (reason == 0 && closeMatters) reason = errno;
    if (status != 0 || !(flushFailed || earlierFailure || closeMatters)) return status;
    // A command that failed has said why already.
    printMessage(std::string("standard output: ") + (reason != 0 ? std::strerror(reason) : "write error"));
    return 1;
}
