#include "tools/wav_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "tools/platform.h"

namespace {

// "NAME: reason", as the shell and the file utilities put it.
std::string describe(const std::string& name, int error) { return name + ": " + std::strerror(error); }

// The mkstemp pattern of the temporary file for `target`: beside it, named after it. A name
// that the suffix would take past the directory's limit is cut short (where a UTF-8
// character starts); the random part keeps it unique.
std::string temporaryPattern(const std::string& target) {
    const std::string suffix = ".partial-XXXXXX";
    const size_t nameStart = fileNameStart(target);
    const std::string directory = target.substr(0, nameStart);
    std::string name = target.substr(nameStart);
    const size_t limit = maxFileNameLength(directory);
    if (name.size() + suffix.size() > limit) {
        size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return directory + name + suffix;
}

// True when `input` ("-": standard input) is the regular file `output`.
bool isInput(const std::string& output, const std::string& input) {
    FileIdentity outputIdentity;
    FileIdentity inputIdentity;
    if (input.empty() || !regularFileIdentity(output, outputIdentity)) return false;
    const bool known = input == "-" ? standardInputIdentity(inputIdentity) : regularFileIdentity(input, inputIdentity);
    return known && inputIdentity == outputIdentity;
}

}  // namespace

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

void OutputFile::discard() {
    if (toStdout_) return;
    if (inPlace_) {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        return;
    }
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

bool OutputFile::open(const std::string& path, std::string& error, const std::string& input) {
    target_ = path;
    name_ = path;
    if (path == "-") {
        name_ = "standard output";
        toStdout_ = true;
        file_ = stdout;
        return true;
    }
    // "x.wav/" names a directory (that may or may not be there), never a file.
    if (fileNameStart(path) == path.size()) {
        error = path + ": is a directory name, not a file";
        return false;
    }
    // Through a symbolic link, replace the file it names, not the link; a link to a name with
    // no file yet gets its file there in the same way, once complete.
    target_ = resolveLink(path);
    const PathKind kind = pathKind(target_);
    if (kind == PathKind::DanglingLink) {  // still a link: a loop of links
        error = describe(path, ELOOP);
        return false;
    }
    // A device, pipe or other special file is written in place: renaming a finished file over
    // it would replace it.
    if (kind == PathKind::Special) {
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_ == nullptr) {
            error = describe(path, errno);
            return false;
        }
        inPlace_ = true;
        return true;
    }
    if (kind == PathKind::Directory) {
        error = describe(path, EISDIR);
        return false;
    }
    if (kind == PathKind::Regular && isInput(target_, input)) {
        error = path + " is the input song; choose another output file";
        return false;
    }
    // A new file's name is checked before any work is done: its directory must be there, and
    // the name within that directory's limit (the temporary name is cut short to fit, so only
    // the final rename would fail).
    if (kind == PathKind::Missing) {
        const size_t nameStart = fileNameStart(target_);
        const std::string directory = target_.substr(0, nameStart);
        // Without its last separator, so that a file there is told apart from nothing at all.
        const std::string directoryPath =
            directory.empty() ? "." : directory.size() > 1 ? directory.substr(0, directory.size() - 1) : directory;
        const PathKind directoryKind = pathKind(directoryPath);
        if (directoryKind != PathKind::Directory) {
            error = describe(path, directoryKind == PathKind::Missing || directoryKind == PathKind::DanglingLink ? ENOENT
                                                                                                                 : ENOTDIR);
            return false;
        }
        if (target_.size() - nameStart > maxFileNameLength(directory)) {
            error = describe(path, ENAMETOOLONG);
            return false;
        }
    }
    // As with '>': a file we may not write is refused, whatever its directory would allow.
    if (kind == PathKind::Regular) {
        const int denied = writeAccessError(target_);
        if (denied != 0) {
            error = describe(path, denied);
            return false;
        }
    }

    std::string name = temporaryPattern(target_);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = describe(path + ": cannot create a temporary file beside it", errno);
        return false;
    }
    temporary_ = name;
    givePermissionsOf(fd, target_);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = describe(temporary_, errno);
        close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t bytes) {
    if (writeErrno_ != 0 || file_ == nullptr) return false;
    if (bytes == 0) return true;
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        writeErrno_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (file_ == nullptr) {
        error = name_ + ": nothing to write";
        return false;
    }
    if (writeErrno_ == 0 && std::fflush(file_) != 0) writeErrno_ = errno != 0 ? errno : EIO;
    if (toStdout_) {
        if (writeErrno_ != 0) {
            error = describe(name_, writeErrno_);
            return false;
        }
        committed_ = true;
        return true;
    }
    if (inPlace_) {
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (writeErrno_ == 0 && closed != 0) writeErrno_ = errno != 0 ? errno : EIO;
        if (writeErrno_ != 0) {
            error = describe(name_, writeErrno_);
            return false;
        }
        committed_ = true;
        return true;
    }
    if (writeErrno_ == 0) writeErrno_ = flushToDisk(file_);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (writeErrno_ == 0 && closed != 0) writeErrno_ = errno != 0 ? errno : EIO;
    if (writeErrno_ != 0) {
        error = describe(name_, writeErrno_);
        discard();
        return false;
    }
    std::string reason;
    if (!replaceFile(temporary_, target_, reason)) {
        error = name_ + ": cannot move the finished file into place: " + reason;
        discard();
        return false;
    }
    temporary_.clear();
    committed_ = true;
    return true;
}
