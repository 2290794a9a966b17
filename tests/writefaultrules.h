#pragma once

// How faulty storage answers a write, a read or a sync, and what a call is made on, decided for
// each call on Linux by storagefaults.cpp. Free of Qt, so that it builds for Linux beside a
// Windows build too.

#include "writefaults.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

using UnixPath = char[PATH_MAX];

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
    case WriteFault::FailsItsSyncs:
        return {IoOutcome::Goes, count, 0};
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

// Whether the paths name one file.
inline bool sameFile(const char *one, const char *other)
{
    struct stat first;
    struct stat second;
    return stat(one, &first) == 0 && stat(other, &second) == 0 && sameFile(first, second);
}

// The folder that holds the entry at the absolute path, in parent; false for none.
inline bool parentOf(const char *path, UnixPath &parent)
{
    const char *lastSeparator = std::strrchr(path, '/');
    if (path[0] != '/' || !lastSeparator || lastSeparator[1] == '\0')
        return false;
    const size_t length = std::max<size_t>(static_cast<size_t>(lastSeparator - path), 1);
    if (length >= sizeof parent)
        return false;
    std::memcpy(parent, path, length);
    parent[length] = '\0';
    return true;
}

// Whether the absolute path names an entry of folder itself (not of a folder within it), by the
// folder's device and inode, whatever path names it.
inline bool isEntryOf(const char *path, const char *folder)
{
    UnixPath parent;
    return parentOf(path, parent) && sameFile(parent, folder);
}

// Whether the absolute paths name the same entry: the same name in the same folder, whether or
// not a file stands there.
inline bool isSameEntry(const char *path, const char *entry)
{
    UnixPath parent;
    return parentOf(entry, parent) && std::strcmp(std::strrchr(path, '/'), std::strrchr(entry, '/')) == 0
           && isEntryOf(path, parent);
}

// The path of the open file fd; a file that has no name yet (O_TMPFILE) or none any more has its
// folder's path and a name that is none of its folder's.
inline bool pathOf(int fd, UnixPath &path)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    return true;
}

// Whether the open file fd lies in folder itself.
inline bool liesIn(int fd, const char *folder)
{
    UnixPath path;
    return pathOf(fd, path) && isEntryOf(path, folder);
}

// Whether the absolute path is folder, or lies anywhere beneath it.
inline bool isWithin(const char *path, const char *folder)
{
    struct stat wanted;
    UnixPath walked;
    if (path[0] != '/' || stat(folder, &wanted) != 0 || std::strlen(path) >= sizeof walked)
        return false;
    std::strcpy(walked, path);
    for (;;) {
        struct stat found;
        if (stat(walked, &found) == 0 && sameFile(found, wanted))
            return true;
        UnixPath parent;
        if (!parentOf(walked, parent))
            return false;
        std::strcpy(walked, parent);
    }
}

// Whether fd is open on the file at path.
inline bool isOpenOn(int fd, const char *path)
{
    struct stat wanted;
    struct stat open;
    return path && stat(path, &wanted) == 0 && fstat(fd, &open) == 0 && sameFile(wanted, open);
}

// Whether a write to fd fails under a folder fault on folder: a full one.
inline bool writeFailsUnder(FolderFault fault, int fd, const char *folder)
{
    struct stat open;
    UnixPath path;
    return fault == FolderFault::Full && fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && pathOf(fd, path)
           && isWithin(path, folder);
}

// The errno with which a sync of fd fails under a folder fault on folder; 0: it goes through.
inline int syncErrorUnder(FolderFault fault, int fd, const char *folder)
{
    struct stat open;
    UnixPath path;
    if (fstat(fd, &open) != 0 || !pathOf(fd, path) || !isWithin(path, folder))
        return 0;
    switch (fault) {
    case FolderFault::FilesUnsynced:
        return S_ISDIR(open.st_mode) ? 0 : EIO;
    case FolderFault::NamesUnsynced:
        return S_ISDIR(open.st_mode) ? EIO : 0;
    case FolderFault::SyncsNothing:
        return EINVAL;
    case FolderFault::SyncsNothingUnsupported:
        return EOPNOTSUPP;
    case FolderFault::SyncsNothingIllegal:
        return ESPIPE;
    case FolderFault::Full:
    case FolderFault::GivesNoName:
        break;
    }
    return 0;
}

// Whether a link of a file to the absolute path fails under a folder fault on folder: one that
// gives no name.
inline bool linkFailsUnder(FolderFault fault, const char *to, const char *folder)
{
    return fault == FolderFault::GivesNoName && isWithin(to, folder);
}

// The files that a record watches over: the target's Unix path and that of the copies' folder.
struct Watch
{
    const char *target;
    const char *copies;
};

// What the entry at the absolute path is of the watched files, in subject; false for none.
inline bool subjectOfEntry(const char *path, const Watch &watch, CallSubject &subject)
{
    if (path[0] != '/')
        return false;
    if (isSameEntry(path, watch.target))
        subject = CallSubject::Target;
    else if (isSameEntry(path, watch.copies))
        subject = CallSubject::CopiesFolder;
    else if (isEntryOf(path, watch.copies))
        subject = CallSubject::Copy;
    else
        return false;
    return true;
}

// What the open file fd is of the watched files, in subject; false for none.
inline bool subjectOfOpenFile(int fd, const Watch &watch, CallSubject &subject)
{
    UnixPath targetFolder;
    UnixPath dataFolder;
    if (!parentOf(watch.target, targetFolder) || !parentOf(watch.copies, dataFolder))
        return false;
    if (isOpenOn(fd, watch.target))
        subject = CallSubject::Target;
    else if (isOpenOn(fd, watch.copies))
        subject = CallSubject::CopiesFolder;
    else if (isOpenOn(fd, targetFolder))
        subject = CallSubject::TargetFolder;
    else if (isOpenOn(fd, dataFolder))
        subject = CallSubject::DataFolder;
    else if (liesIn(fd, watch.copies))
        subject = CallSubject::Copy;
    else
        return false;
    return true;
}
