// What the tools need of the operating system beyond standard C++: file kinds, links,
// permissions, durable replacement of a file, modification times, signals and binary standard
// streams. POSIX systems and Windows each have one implementation in platform.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The standard streams carry bytes unchanged, so that the tools read and write the same bytes
// everywhere. Windows opens them in text mode, where writing turns 0x0A into 0x0D 0x0A and
// reading stops at 0x1A.
void useBinaryStandardStreams();

// Standard input, output and error that the caller closed are opened on the null device the
// wrong way round (output for reading, input for writing), so that no file the program opens
// takes their place, and a write to a closed standard output fails (EBADF) as it would have.
void keepStandardStreamsOpen();

// Calls `handler` on Ctrl-C until restoreInterruptHandler(); a wait it interrupts is not
// resumed. A Ctrl-C ignored at start (a shell's background job) stays ignored.
void setInterruptHandler(void (*handler)(int));
void restoreInterruptHandler();

// Calls `handler` on each signal that ends the process when it is not handled (Ctrl-C,
// Ctrl-\, termination, a closed terminal or pipe), except those ignored at start (as under
// nohup, or in a shell's background job), which stay ignored.
void setTerminationHandler(void (*handler)(int));

// A write past the file size limit (ulimit -f) fails with EFBIG and is reported like any other
// write error, instead of ending the process with SIGXFSZ and no word of what happened.
void failWritesPastFileSizeLimit();

// Opens the regular file at `path` for reading, without waiting on what is not one (a FIFO
// with no writer, a device): nullptr for anything else, with the reason in `reason` ("not a
// regular file", or the system's).
std::FILE* openRegularFile(const std::string& path, std::string& reason);

enum class PathKind { Missing, Regular, Directory, Special, DanglingLink };
// What `path` names, following links.
PathKind pathKind(const std::string& path);

// What tells files apart whatever their names (hard links, symbolic links, other paths):
// the device or volume and the file's number on it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`, following links; false for anything else or
// when it cannot be read.
bool regularFileIdentity(const std::string& path, FileIdentity& identity);
// The same for the file that standard input reads.
bool standardInputIdentity(FileIdentity& identity);

// The name that a symbolic link leads to, through any links after it, whether or not a file
// has that name; any other path as it is (and a loop of links as it is too).
std::string resolveLink(const std::string& path);

// Where the last name of `path` starts: after its last directory separator, or 0.
size_t fileNameStart(const std::string& path);

// The longest name, in bytes, that a file in `directory` ("" for the current one) may have.
size_t maxFileNameLength(const std::string& directory);

// 0 when this process may write the existing file at `path`, else the errno value saying why
// not (the same test as the shell's '>').
int writeAccessError(const std::string& path);

// Gives a file made by mkstemp (private to its owner) the permissions of the file at
// `replaced`, which it is to replace, less the set-user-ID, set-group-ID and sticky bits (a
// write through '>' clears them too); when there is none, those a new file normally gets.
void givePermissionsOf(int fd, const std::string& replaced);

// Writes the file's data through to the disk: 0, or an errno value.
int flushToDisk(std::FILE* file);

// Moves `from` over `to`, replacing a file already there. False with the system's reason.
bool replaceFile(const std::string& from, const std::string& to, std::string& reason);

// The modification time (nanoseconds since an epoch of the system's) and size of a file;
// false when it cannot be read.
bool fileTimeAndSize(const std::string& path, int64_t& modifiedNanoseconds, int64_t& size);
