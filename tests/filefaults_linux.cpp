#include "filefaults.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The file, by device and inode; an inode of 0 fails nothing.
std::atomic<dev_t> fullDevice{0};
std::atomic<ino_t> fullInode{0};

bool isTheFullFile(int fd)
{
    const ino_t inode = fullInode.load();
    struct stat status;
    return inode != 0 && fstat(fd, &status) == 0 && status.st_ino == inode && status.st_dev == fullDevice.load();
}

} // namespace

// Defined in the executable, it comes before the C library's for every library of the process
// (the toolkit's file engine among them).
extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (isTheFullFile(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return syscall(SYS_write, fd, buffer, count);
}

FullDiskFor::FullDiskFor(const QString &path) : m_inForce(false)
{
    struct stat status;
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return;
    fullDevice = status.st_dev;
    fullInode = status.st_ino;
    m_inForce = true;
}

FullDiskFor::~FullDiskFor()
{
    fullInode = 0;
}
