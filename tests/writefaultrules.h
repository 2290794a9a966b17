#pragma once

// How faulty storage answers a write, decided for each write() and pwrite() on a POSIX system: by
// the test program's own write() on Linux, and, for the Windows tests, by the library that Wine is
// run with, through whose Unix side every Windows program's file writes go. Free of Qt, so that
// this library, built for Linux beside a Windows build, can use it.

#include "writefaults.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// What becomes of one write.
struct WriteOutcome
{
    enum Kind { Writes, Fails, EndsTheProcess } kind;
    size_t bytes; // for Writes: how many of the bytes go out
    int error;    // for Fails: the errno
};

// A write of count bytes at offset into a file under fault; room is the full disk's.
inline WriteOutcome outcomeOfWrite(WriteFault fault, off_t room, off_t offset, size_t count)
{
    switch (fault) {
    case WriteFault::LostShare:
        return {WriteOutcome::Fails, 0, EIO};
    case WriteFault::EndsTheProcess:
        return {WriteOutcome::EndsTheProcess, 0, 0};
    case WriteFault::FullDisk:
        break;
    }
    // As a full disk does: what fits is written, and the next write gets no room.
    if (offset >= room)
        return {WriteOutcome::Fails, 0, ENOSPC};
    return {WriteOutcome::Writes, std::min<size_t>(count, static_cast<size_t>(room - offset)), 0};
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
