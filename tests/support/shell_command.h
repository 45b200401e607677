// Commands run through std::system by the tests: the shell is sh on POSIX systems and cmd on
// Windows, which quote, discard output and report exit status each in their own way.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace shell_command {

// A path as one word of a command line. cmd needs a Windows path: "/tmp/x" would read as an
// option.
inline std::string quoted(const std::filesystem::path& path) {
#ifdef _WIN32
    return "\"" + std::filesystem::absolute(path).make_preferred().string() + "\"";
#else
    return "'" + path.string() + "'";
#endif
}

// The prefix that runs the rest of the command line in `dir`.
inline std::string inDirectory(const std::filesystem::path& dir) {
#ifdef _WIN32
    return "cd /d " + quoted(dir) + " && ";
#else
    return "cd " + quoted(dir) + " && ";
#endif
}

inline const char* nullDevice() {
#ifdef _WIN32
    return "NUL";
#else
    return "/dev/null";
#endif
}

// Standard input from the null device, unless `args` redirect it: of two redirections of one
// stream, cmd keeps the first and sh the last.
inline std::string defaultInput(const std::string& args) {
    return args.find('<') == std::string::npos ? std::string(" <") + nullDevice() : std::string();
}

// Arguments written for sh, as cmd reads them: the tests quote with single quotes only, which
// cmd does not know, and double quotes mean the same to both there.
inline std::string arguments(std::string words) {
#ifdef _WIN32
    for (char& c : words) {
        if (c == '\'') c = '"';
    }
#endif
    return words;
}

// The exit status of the command from std::system's result; -1 if it did not exit normally.
inline int exitStatus(int result) {
#ifdef _WIN32
    return result;  // Windows' C runtime returns the exit code itself
#else
    return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
#endif
}

// A new empty directory under the system's temporary directory, named after `prefix`; empty
// on failure.
inline std::filesystem::path makeTemporaryDirectory(const std::string& prefix) {
#ifdef _WIN32
    static int counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path dir =
            base / (prefix + "-" + std::to_string(_getpid()) + "-" + std::to_string(++counter));
        std::error_code error;
        if (std::filesystem::create_directory(dir, error)) return dir;
    }
    return {};
#else
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
#endif
}

}  // namespace shell_command
