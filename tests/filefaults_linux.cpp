/*
 * Defines write, read, fsync, fdatasync and linkat in the test program itself, so file calls in
 * this process pass through these checks before going to the kernel. The fault classes set shared
 * atomics that the checks read. Files are matched by device and inode, whatever name they were
 * opened under. A folder fault waits until the first read of a given file and fails only after it.
 * Each check restores the caller's errno and then makes the raw system call.
 */
#include "filefaults.h"
#include "writefaultrules.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A file by device and inode; an inode of 0 is none.
struct FileId
{
    // Atomics, because a check may run on any thread while a test sets or clears a fault.
    std::atomic<dev_t> device{0};
    std::atomic<ino_t> inode{0};

    bool set(const QString &path)
    {
        struct stat status;
        if (stat(QFile::encodeName(path).constData(), &status) != 0)
            return false;
        device = status.st_dev;
        inode = status.st_ino;
        return true;
    }
    bool is(int fd) const
    {
        // set() stores the device before the inode, so a reader that sees the new inode also sees
        // its device.
        const ino_t wanted = inode.load();
        struct stat status;
        return wanted != 0 && fstat(fd, &status) == 0 && status.st_ino == wanted && status.st_dev == device.load();
    }
};

// Clearing a fault only needs inode set to 0, which is() takes as no file.
FileId faultyFile;
std::atomic<WriteFault> fileFault{WriteFault::FullDisk};
std::atomic<off_t> room{0};

FileId unreadableFile;
std::atomic<off_t> readable{0};

enum class FolderState { None, Waiting, Failing };
// None: no folder fault; Waiting: armed until firstRead is read; Failing: its faults apply.
std::atomic<FolderState> folderState{FolderState::None};
std::atomic<FolderFault> folderFault{FolderFault::Full};
// Written only while the state is None.
char faultyFolder[PATH_MAX];
FileId firstRead;

bool folderFails(FolderFault fault)
{
    return folderState == FolderState::Failing && folderFault == fault;
}

// SIGKILL ends the process at once, with no destructors or exit handlers run.
void endTheProcess()
{
    // A signal that a process sends itself is delivered before kill() returns.
    kill(getpid(), SIGKILL);
}

int syncUnlessFaulty(long number, int fd)
{
    const CallersErrno callers;
    // The checks may touch errno, so it is restored before the real call, leaving the caller's
    // errno as it would have been without them.
    const int error = folderState == FolderState::Failing ? syncErrorUnder(folderFault, fd, faultyFolder) : 0;
    if (error != 0) {
        errno = error;
        return -1;
    }
    callers.restore();
    // Calling the raw system call rather than fsync or fdatasync avoids re-entering these very
    // definitions.
    return static_cast<int>(syscall(number, fd));
}

} // namespace

// Defined in the executable, these come before the C library's for every library of the process
// (the toolkit's file engine among them).
extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    const CallersErrno callers;
    if (faultyFile.is(fd)) {
        // The current offset tells where this write lands, which is weighed against the room left.
        const off_t offset = lseek(fd, 0, SEEK_CUR);
        if (offset < 0)
            return -1;
        const ssize_t allowed = bytesAllowed(outcomeOfWrite(fileFault, room, offset, count), endTheProcess);
        // A negative answer fails the write without passing it on; otherwise count is cut to what
        // is allowed.
        if (allowed < 0)
            return -1;
        count = static_cast<size_t>(allowed);
    } else if (folderFails(FolderFault::Full) && liesIn(fd, faultyFolder)) {
        errno = ENOSPC;
        return -1;
    }
    callers.restore();
    return syscall(SYS_write, fd, buffer, count);
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    const CallersErrno callers;
    // The first read of that file starts the folder's faults, so anything done before it runs
    // unhindered.
    if (folderState == FolderState::Waiting && firstRead.is(fd))
        folderState = FolderState::Failing;
    if (unreadableFile.is(fd)) {
        const off_t offset = lseek(fd, 0, SEEK_CUR);
        if (offset < 0)
            return -1;
        const ssize_t allowed = bytesAllowed(outcomeOfRead(readable, offset, count), endTheProcess);
        if (allowed < 0)
            return -1;
        count = static_cast<size_t>(allowed);
    }
    callers.restore();
    return syscall(SYS_read, fd, buffer, count);
}

extern "C" int fsync(int fd)
{
    return syncUnlessFaulty(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd)
{
    return syncUnlessFaulty(SYS_fdatasync, fd);
}

extern "C" int linkat(int fromFolderFd, const char *from, int toFolderFd, const char *to, int flags)
{
    const CallersErrno callers;
    // The toolkit names its temporary files by absolute paths.
    if (folderFails(FolderFault::GivesNoName) && isEntryOf(to, faultyFolder)) {
        errno = ENOSPC;
        return -1;
    }
    callers.restore();
    return static_cast<int>(syscall(SYS_linkat, fromFolderFd, from, toFolderFd, to, flags));
}

WriteFaultFor::WriteFaultFor(const QString &path, WriteFault fault, qint64 roomBeyond) : m_inForce(false)
{
    const QFileInfo file(path);
    // The fault and room are stored before the inode, so a write that matches the file already
    // sees them.
    fileFault = fault;
    room = file.size() + roomBeyond;
    m_inForce = file.isFile() && faultyFile.set(path);
}

WriteFaultFor::~WriteFaultFor()
{
    faultyFile.inode = 0;
}

ReadFaultFor::ReadFaultFor(const QString &path, qint64 bytes) : m_inForce(false)
{
    readable = bytes;
    m_inForce = QFileInfo(path).isFile() && unreadableFile.set(path);
}

ReadFaultFor::~ReadFaultFor()
{
    unreadableFile.inode = 0;
}

FolderFaultFor::FolderFaultFor(const QString &folder, FolderFault fault, const QString &read) : m_inForce(false)
{
    // The canonical path is empty for a folder that is not there, and it is what liesIn and
    // isEntryOf compare with; the PATH_MAX check leaves room for the terminating zero.
    const QByteArray canonical = QFile::encodeName(QFileInfo(folder).canonicalFilePath());
    if (canonical.isEmpty() || canonical.size() >= PATH_MAX || !firstRead.set(read))
        return;
    qstrcpy(faultyFolder, canonical.constData());
    folderFault = fault;
    // The state is set last, so no check reads faultyFolder before it is copied in.
    folderState = FolderState::Waiting;
    m_inForce = true;
}

FolderFaultFor::~FolderFaultFor()
{
    folderState = FolderState::None;
    firstRead.inode = 0;
}
