#pragma once

// How faulty storage answers a write, a read or a sync, decided for each call on a POSIX system:
// by the test program's own write(), read() and fsync() on Linux, and, for the Windows tests, by
// the library that Wine is run with, through whose Unix side every Windows program's file calls
// go. Free of Qt, so that this library, built for Linux beside a Windows build, can use it.

#include "writefaults.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The caller's errno, put back for a call that is let through: the checks' own calls (a stat()
// or readlink() that fails, a control file not there) must not show in it.
class CallersErrno
{
public:
    void restore() const { errno = m_saved; }

private:
    int m_saved = errno;
};

// What becomes of one write or read.
struct IoOutcome
{
    enum Kind { Goes, Fails, EndsTheProcess } kind;
    size_t bytes; // for Goes: how many of the bytes go
    int error;    // for Fails: the errno
};

// A write of count bytes at offset into a file under fault; room is the full disk's.
inline IoOutcome outcomeOfWrite(WriteFault fault, off_t room, off_t offset, size_t count)
{
    switch (fault) {
    case WriteFault::LostShare:
        return {IoOutcome::Fails, 0, EIO};
    case WriteFault::EndsTheProcess:
        return {IoOutcome::EndsTheProcess, 0, 0};
    case WriteFault::FullDisk:
        break;
    }
    // As a full disk does: what fits is written, and the next write gets no room.
    if (offset >= room)
        return {IoOutcome::Fails, 0, ENOSPC};
    return {IoOutcome::Goes, std::min<size_t>(count, static_cast<size_t>(room - offset)), 0};
}

// A read of count bytes at offset from a file whose share was lost after its first readable
// bytes: what lies before is read, and the next read fails.
inline IoOutcome outcomeOfRead(off_t readable, off_t offset, size_t count)
{
    if (offset >= readable)
        return {IoOutcome::Fails, 0, EIO};
    return {IoOutcome::Goes, std::min<size_t>(count, static_cast<size_t>(readable - offset)), 0};
}

// How many of the call's bytes the outcome lets go, or -1 with errno set; endTheProcess ends the
// process where the outcome says so.
inline ssize_t bytesAllowed(const IoOutcome &outcome, void (*endTheProcess)())
{
    switch (outcome.kind) {
    case IoOutcome::Goes:
        return static_cast<ssize_t>(outcome.bytes);
    case IoOutcome::Fails:
        errno = outcome.error;
        return -1;
    case IoOutcome::EndsTheProcess:
        endTheProcess();
        break;
    }
    return -1;
}

// Whether two stats are of one file.
inline bool sameFile(const struct stat &one, const struct stat &other)
{
    return one.st_ino == other.st_ino && one.st_dev == other.st_dev;
}

// Whether the absolute path names an entry of folder itself (not of a folder within it), by the
// folder's device and inode, whatever path names it.
inline bool isEntryOf(const char *path, const char *folder)
{
    const char *lastSeparator = std::strrchr(path, '/');
    if (path[0] != '/' || !lastSeparator)
        return false;
    char parent[4096];
    const size_t parentLength = std::max<size_t>(static_cast<size_t>(lastSeparator - path), 1);
    if (parentLength >= sizeof parent)
        return false;
    std::memcpy(parent, path, parentLength);
    parent[parentLength] = '\0';
    struct stat wanted;
    struct stat found;
    return stat(folder, &wanted) == 0 && stat(parent, &found) == 0 && sameFile(found, wanted);
}

// Whether the open file fd lies in folder itself. A file that has no name yet (O_TMPFILE) lies
// in the folder it was made in.
inline bool liesIn(int fd, const char *folder)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    return isEntryOf(path, folder);
}

// Whether fd is open on the file at path.
inline bool isOpenOn(int fd, const char *path)
{
    struct stat wanted;
    struct stat open;
    return path && stat(path, &wanted) == 0 && fstat(fd, &open) == 0 && sameFile(wanted, open);
}

// The errno with which a sync of fd fails under a folder fault on folder; 0: it goes through.
inline int syncErrorUnder(FolderFault fault, int fd, const char *folder)
{
    switch (fault) {
    case FolderFault::FilesUnsynced:
        return liesIn(fd, folder) ? EIO : 0;
    case FolderFault::NamesUnsynced:
        return isOpenOn(fd, folder) ? EIO : 0;
    case FolderFault::SyncsNothing:
        return liesIn(fd, folder) || isOpenOn(fd, folder) ? EINVAL : 0;
    case FolderFault::Full:
    case FolderFault::GivesNoName:
        break;
    }
    return 0;
}
