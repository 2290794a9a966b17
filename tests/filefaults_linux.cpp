#include "filefaults.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The file, by device and inode; an inode of 0 fails nothing.
std::atomic<dev_t> faultyDevice{0};
std::atomic<ino_t> faultyInode{0};
std::atomic<WriteFault> fault{WriteFault::FullDisk};
// The size the file had when the fault began: on the full disk, the room it has.
std::atomic<off_t> room{0};

bool isTheFaultyFile(int fd)
{
    const ino_t inode = faultyInode.load();
    struct stat status;
    return inode != 0 && fstat(fd, &status) == 0 && status.st_ino == inode && status.st_dev == faultyDevice.load();
}

} // namespace

// Defined in the executable, it comes before the C library's for every library of the process
// (the toolkit's file engine among them).
extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (isTheFaultyFile(fd)) {
        if (fault == WriteFault::LostShare) {
            errno = EIO;
            return -1;
        }
        // As a full disk does: what fits is written, and the next write gets no room.
        const off_t offset = lseek(fd, 0, SEEK_CUR);
        if (offset < 0)
            return -1;
        if (offset >= room.load()) {
            errno = ENOSPC;
            return -1;
        }
        count = std::min<size_t>(count, static_cast<size_t>(room.load() - offset));
    }
    return syscall(SYS_write, fd, buffer, count);
}

WriteFaultFor::WriteFaultFor(const QString &path, WriteFault writeFault) : m_inForce(false)
{
    struct stat status;
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return;
    fault = writeFault;
    room = status.st_size;
    faultyDevice = status.st_dev;
    faultyInode = status.st_ino;
    m_inForce = true;
}

WriteFaultFor::~WriteFaultFor()
{
    faultyInode = 0;
}
