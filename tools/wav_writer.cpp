#include "tools/wav_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string describe(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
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

bool OutputFile::open(const std::string& path, std::string& error) {
    target_ = path;
    if (path == "-") {
        toStdout_ = true;
        file_ = stdout;
        return true;
    }
    // Through a symbolic link, replace the file it names, not the link.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    // A device, pipe or other special file (or a dangling link) is written in place: renaming
    // a finished file over it would replace it.
    const bool exists = stat(target_.c_str(), &info) == 0;
    const bool danglingLink = !exists && lstat(target_.c_str(), &info) == 0;
    if ((exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) || danglingLink) {
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_ == nullptr) {
            error = describe("cannot write", path, errno);
            return false;
        }
        inPlace_ = true;
        return true;
    }
    if (exists && S_ISDIR(info.st_mode)) {
        error = describe("cannot write", path, EISDIR);
        return false;
    }

    std::vector<char> name(target_.begin(), target_.end());
    const char kSuffix[] = ".partial-XXXXXX";
    name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix);  // with the terminator
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = describe("cannot create a temporary file for", path, errno);
        return false;
    }
    temporary_ = name.data();
    // mkstemp makes the file private; give it the permissions a new file normally gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = describe("cannot write", temporary_, errno);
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
    const std::string shownPath = toStdout_ ? std::string("standard output") : target_;
    if (file_ == nullptr) {
        error = "nothing to write to " + shownPath;
        return false;
    }
    if (writeErrno_ == 0 && std::fflush(file_) != 0) writeErrno_ = errno != 0 ? errno : EIO;
    if (toStdout_) {
        if (writeErrno_ != 0) {
            error = describe("cannot write", shownPath, writeErrno_);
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
            error = describe("cannot write", shownPath, writeErrno_);
            return false;
        }
        committed_ = true;
        return true;
    }
    if (writeErrno_ == 0 && fsync(fileno(file_)) != 0 && errno != EINVAL) writeErrno_ = errno;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (writeErrno_ == 0 && closed != 0) writeErrno_ = errno != 0 ? errno : EIO;
    if (writeErrno_ != 0) {
        error = describe("cannot write", shownPath, writeErrno_);
        discard();
        return false;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = describe("cannot move the finished file to", target_, errno);
        discard();
        return false;
    }
    temporary_.clear();
    committed_ = true;
    return true;
}
