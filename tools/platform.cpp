/*
 * Puts Windows and POSIX behind one set of functions, picked by _WIN32: standard stream setup,
 * signal handling, checks on paths and open files, and the steps of writing a file and moving it
 * over another. The checks report failure through a bool or null return with a reason string, or
 * as an errno value where 0 means success. The interrupt handler keeps what it replaced in
 * gPreviousInterrupt, so setInterruptHandler has to run before restoreInterruptHandler puts that
 * back. The two branches differ in detail: only POSIX follows links, reports dangling links or
 * copies permissions.
 */
#include "tools/platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {
// Stays SIG_DFL until setInterruptHandler runs, so an earlier restore installs the default.
void (*gPreviousInterrupt)(int) = SIG_DFL;
}  // namespace

// Binary mode stops the runtime from turning "\n" into "\r\n" on output, so stream and WAV bytes
// pass through unchanged.
void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void keepStandardStreamsOpen() {}

// The C runtime runs the handler on a thread of its own and resets SIGINT to its default first.
void setInterruptHandler(void (*handler)(int)) {
    void (*previous)(int) = std::signal(SIGINT, handler);
    // SIG_ERR means the call failed, and remembering SIG_DFL then keeps SIG_ERR out of a later
    // restore.
    gPreviousInterrupt = previous == SIG_ERR ? SIG_DFL : previous;
    if (previous == SIG_IGN) std::signal(SIGINT, SIG_IGN);  // ignored at start: stays so
}

void restoreInterruptHandler() { std::signal(SIGINT, gPreviousInterrupt); }

// A signal ignored at start (as a background job's Ctrl-C) stays ignored.
void setTerminationHandler(void (*handler)(int)) {
    // Windows offers only these two of the signals the POSIX branch handles.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        if (std::signal(signalNumber, handler) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
    }
}

void failWritesPastFileSizeLimit() {}

std::FILE* openRegularFile(const std::string& path, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct _stat64 info {};
    // When _fstat64 fails, info stays zeroed, so the reason becomes "not a regular file".
    if (_fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG) return file;
    reason = (info.st_mode & _S_IFMT) == _S_IFDIR ? std::strerror(EISDIR) : "not a regular file";
    std::fclose(file);
    return nullptr;
}

PathKind pathKind(const std::string& path) {
    struct _stat64 info {};
    // There is no DanglingLink case here: a path that cannot be read by _stat64 counts as missing.
    if (_stat64(path.c_str(), &info) != 0) return PathKind::Missing;
    if ((info.st_mode & _S_IFMT) == _S_IFREG) return PathKind::Regular;
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) return PathKind::Directory;
    return PathKind::Special;
}

namespace {

bool identityOfHandle(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    // Only disk files qualify; a console, a pipe or a directory gives no identity.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(handle, &info) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    identity.device = info.dwVolumeSerialNumber;
    // The two 32-bit halves form one 64-bit index: high 1 and low 2 give 0x100000002.
    identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool regularFileIdentity(const std::string& path, FileIdentity& identity) {
    // Access 0 asks only for metadata, and full sharing keeps a file that is open elsewhere from
    // failing the call.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = identityOfHandle(handle, identity);
    CloseHandle(handle);
    return known;
}

bool standardInputIdentity(FileIdentity& identity) {
    return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin))), identity);
}

std::string resolveLink(const std::string& path) { return path; }

size_t fileNameStart(const std::string& path) {
    // A drive colon also ends the directory part: in "C:song.txt" the name starts at 2.
    const size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

// What NTFS and FAT32's long names allow.
size_t maxFileNameLength(const std::string&) { return 255; }

// Mode 2 asks for write permission; a missing file gives its errno as well.
int writeAccessError(const std::string& path) { return _access(path.c_str(), 2) == 0 ? 0 : errno; }

// A replaced file's read-only attribute is refused by writeAccessError; no other is kept.
void givePermissionsOf(int, const std::string&) {}

int flushToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0 ? 0 : errno; }

namespace {

std::string systemMessage(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return length > 0 ? std::string(text, length) : "system error " + std::to_string(error);
}

}  // namespace

// rename() refuses to replace an existing file on Windows.
bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    reason = systemMessage(GetLastError());
    return false;
}

bool fileTimeAndSize(const std::string& path, int64_t& modifiedNanoseconds, int64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // On failure both outputs keep their old values.
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) return false;
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;  // 100 ns since 1601
    modifiedNanoseconds = static_cast<int64_t>(ticks) * 100;
    size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

#else

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {
struct sigaction gPreviousInterrupt = {};
}  // namespace

void useBinaryStandardStreams() {}

// Works upward from 0, so each freshly opened /dev/null takes the number that was free. Without
// this, a file opened later would take 1 or 2, and standard output or messages would land in it.
// The opposite direction makes any read of a closed stdin, or any write to a closed stdout or
// stderr, fail instead of quietly succeeding.
void keepStandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: `fd` itself, as those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

void setInterruptHandler(void (*handler)(int)) {
    sigaction(SIGINT, nullptr, &gPreviousInterrupt);
    // Ignored at start (a background job's Ctrl-C, nohup's caller): it stays ignored.
    if (gPreviousInterrupt.sa_handler == SIG_IGN) return;
    // sa_flags stays 0, so without SA_RESTART a blocking call the signal interrupts fails with
    // EINTR instead of restarting.
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void restoreInterruptHandler() { sigaction(SIGINT, &gPreviousInterrupt, nullptr); }

void setTerminationHandler(void (*handler)(int)) {
    // SIGPIPE is included, so writing to a closed pipe reaches the handler instead of ending the
    // process by default.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        // A signal ignored at start stays ignored: nohup's hangup, a background job's Ctrl-C.
        struct sigaction current = {};
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        std::signal(signalNumber, handler);
    }
}

// Ignored, a write past the file size limit fails with EFBIG instead of ending the process.
void failWritesPastFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

std::FILE* openRegularFile(const std::string& path, std::string& reason) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for good if none comes.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // When fstat fails, info stays zeroed, so the reason becomes "not a regular file".
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Back to blocking, so the stream behaves like one from fopen.
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // On success the FILE owns fd; only on failure is fd closed here.
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        close(fd);
    }
    return file;
}

PathKind pathKind(const std::string& path) {
    struct stat info {};
    // stat follows links and lstat does not, so a name that lstat finds but stat cannot read is a
    // link whose target is missing or that loops.
    if (stat(path.c_str(), &info) != 0) return lstat(path.c_str(), &info) == 0 ? PathKind::DanglingLink : PathKind::Missing;
    if (S_ISREG(info.st_mode)) return PathKind::Regular;
    if (S_ISDIR(info.st_mode)) return PathKind::Directory;
    return PathKind::Special;
}

namespace {

bool identityOfStatus(const struct stat& info, FileIdentity& identity) {
    // Only a regular file gets a device and inode pair; equal pairs name the same file under any
    // path.
    if (!S_ISREG(info.st_mode)) return false;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    return true;
}

}  // namespace

bool regularFileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && identityOfStatus(info, identity);
}

bool standardInputIdentity(FileIdentity& identity) {
    struct stat info {};
    return fstat(STDIN_FILENO, &info) == 0 && identityOfStatus(info, identity);
}

std::string resolveLink(const std::string& path) {
    // Link by link, so that a link to a name with no file yet (or to another such link) gives
    // that name; the system's own limit on links in a row ends a loop.
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        // readlink writes no terminating null, and a result that fills the buffer may be cut
        // short, so the check below stops there and returns the link's own name.
        std::string target(static_cast<size_t>(info.st_size) + 256, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) return current;
        target.resize(static_cast<size_t>(length));
        // A relative target is read from the link's directory.
        current = target[0] == '/' ? target : current.substr(0, fileNameStart(current)) + target;
    }
    return current;
}

size_t fileNameStart(const std::string& path) {
    // "songs/a.txt" gives 6, and "a.txt" gives 0.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

size_t maxFileNameLength(const std::string& directory) {
    const long limit = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 when there is no limit or on error, and 255 is used then.
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

int writeAccessError(const std::string& path) { return access(path.c_str(), W_OK) == 0 ? 0 : errno; }

void givePermissionsOf(int fd, const std::string& replaced) {
    struct stat info {};
    if (stat(replaced.c_str(), &info) == 0) {
        // Only the permission bits are copied; setuid, setgid and sticky are dropped.
        fchmod(fd, info.st_mode & 0777);
        return;
    }
    // umask can only be read by setting it, so it is set to 0 and put straight back. With umask
    // 022, the new file gets 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

// EINVAL means the descriptor cannot be synced, as with a pipe, so it counts as success.
int flushToDisk(std::FILE* file) { return fsync(fileno(file)) == 0 || errno == EINVAL ? 0 : errno; }

bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
    // rename replaces an existing target in one step, but fails with EXDEV across file systems.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

bool fileTimeAndSize(const std::string& path, int64_t& modifiedNanoseconds, int64_t& size) {
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) return false;
    // Seconds and nanoseconds since 1970 combine into one count: 2 s and 500 ns give 2000000500.
    modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    size = static_cast<int64_t>(status.st_size);
    return true;
}

#endif
