// A Linux library that the Windows save tests run Wine with (LD_PRELOAD): Wine writes, reads and
// flushes a Windows program's files through the Unix write(), pwrite(), read(), pread() and
// fsync(), which this library takes over, and fails them as the program's control file says (see
// writefaults.h). A call that it lets through finds errno as its caller left it.
//
// Wine calls these from its signal handlers too, so they take no lock and allocate nothing: each
// call reads the control file anew, and the one thing kept between calls is whether the folder
// fault's first read has been seen, for the control text it was seen under.

#include "writefaultrules.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The control holds a few lines of Unix paths; kept small, for the signal stacks it is read on.
constexpr size_t controlSize = 2048;
constexpr int controlLines = 4;

struct Control
{
    char text[controlSize];
    size_t length = 0;
    const char *lines[controlLines] = {};

    bool is(const char *kind) const { return lines[0] && std::strcmp(lines[0], kind) == 0; }
};

std::atomic<int> controlFd{-1};
// The hash of the control text under which the folder fault's file was first read.
std::atomic<uint64_t> folderFaultStartedUnder{0};

long openControl(int flags)
{
    const char *path = std::getenv(faultcontrol::variable);
    return path ? syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC) : -1;
}

int controlForReading()
{
    int open = controlFd.load();
    if (open >= 0)
        return open;
    const int fd = static_cast<int>(openControl(O_RDONLY));
    if (fd < 0 || controlFd.compare_exchange_strong(open, fd))
        return fd;
    syscall(SYS_close, fd);
    return open;
}

// Reads the control file and splits it into its lines; false when it holds no fault.
bool readControl(Control &control)
{
    const int fd = controlForReading();
    if (fd < 0)
        return false;
    const long read = syscall(SYS_pread64, fd, control.text, controlSize - 1, 0);
    if (read <= 0)
        return false;
    control.length = static_cast<size_t>(read);
    control.text[control.length] = '\0';
    char *line = control.text;
    for (const char *&field : control.lines) {
        char *end = std::strchr(line, '\n');
        if (!end)
            break;
        *end = '\0';
        field = line;
        line = end + 1;
    }
    return control.lines[0] != nullptr;
}

uint64_t hashOf(const Control &control)
{
    // FNV-1a over the text as read; never 0, which means none.
    uint64_t hash = 14695981039346656037ull;
    for (size_t index = 0; index < control.length; ++index)
        hash = (hash ^ static_cast<unsigned char>(control.text[index])) * 1099511628211ull;
    return hash | 1;
}

// The control file is emptied first: the parent of the process, which shares it, goes on as before.
[[noreturn]] void endTheProcess()
{
    const long fd = openControl(O_WRONLY | O_TRUNC);
    if (fd >= 0)
        syscall(SYS_close, fd);
    for (;;)
        kill(getpid(), SIGKILL);
}

// The position of a call at offset, or at fd's own position when offset is null.
off_t positionOf(int fd, const off_t *offset)
{
    return offset ? *offset : static_cast<off_t>(syscall(SYS_lseek, fd, 0, SEEK_CUR));
}

// Whether the control holds a folder fault that has started, in fault.
bool folderFaultStarted(const Control &control, FolderFault &fault)
{
    return control.is(faultcontrol::folderFault) && control.lines[2]
           && faultcontrol::faultNamed(control.lines[1], faultcontrol::folderFaultNames, fault)
           && folderFaultStartedUnder == hashOf(control);
}

// How many of count bytes go out to fd at offset (its own position when offset is null), or -1
// with errno set.
ssize_t writableBytes(int fd, const off_t *offset, size_t count)
{
    Control control;
    if (!readControl(control))
        return static_cast<ssize_t>(count);
    WriteFault fault;
    if (control.is(faultcontrol::fileFault) && control.lines[3]
        && faultcontrol::faultNamed(control.lines[1], faultcontrol::writeFaultNames, fault)
        && isOpenOn(fd, control.lines[3]))
        return bytesAllowed(outcomeOfWrite(fault, std::atoll(control.lines[2]), positionOf(fd, offset), count),
                            endTheProcess);
    FolderFault folderFault;
    if (folderFaultStarted(control, folderFault) && folderFault == FolderFault::Full && liesIn(fd, control.lines[2])) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

// How many of count bytes are read from fd at offset, or -1 with errno set; the first read of
// a folder fault's file starts that fault.
ssize_t readableBytes(int fd, const off_t *offset, size_t count)
{
    Control control;
    if (!readControl(control))
        return static_cast<ssize_t>(count);
    if (control.is(faultcontrol::folderFault) && isOpenOn(fd, control.lines[3]))
        folderFaultStartedUnder = hashOf(control);
    if (control.is(faultcontrol::readFault) && isOpenOn(fd, control.lines[2]))
        return bytesAllowed(outcomeOfRead(std::atoll(control.lines[1]), positionOf(fd, offset), count), endTheProcess);
    return static_cast<ssize_t>(count);
}

// The errno with which a sync of fd fails; 0 for none.
int syncError(int fd)
{
    Control control;
    FolderFault fault;
    return readControl(control) && folderFaultStarted(control, fault) ? syncErrorUnder(fault, fd, control.lines[2]) : 0;
}

int syncUnlessFaulty(long number, int fd)
{
    const CallersErrno callers;
    const int error = syncError(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    callers.restore();
    return static_cast<int>(syscall(number, fd));
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    const CallersErrno callers;
    const ssize_t allowed = writableBytes(fd, nullptr, count);
    if (allowed < 0)
        return -1;
    callers.restore();
    return syscall(SYS_write, fd, buffer, static_cast<size_t>(allowed));
}

extern "C" ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset)
{
    const CallersErrno callers;
    const ssize_t allowed = writableBytes(fd, &offset, count);
    if (allowed < 0)
        return -1;
    callers.restore();
    return syscall(SYS_pwrite64, fd, buffer, static_cast<size_t>(allowed), offset);
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    return pwrite64(fd, buffer, count, offset);
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    const CallersErrno callers;
    const ssize_t allowed = readableBytes(fd, nullptr, count);
    if (allowed < 0)
        return -1;
    callers.restore();
    return syscall(SYS_read, fd, buffer, static_cast<size_t>(allowed));
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    const CallersErrno callers;
    const ssize_t allowed = readableBytes(fd, &offset, count);
    if (allowed < 0)
        return -1;
    callers.restore();
    return syscall(SYS_pread64, fd, buffer, static_cast<size_t>(allowed), offset);
}

extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    return pread64(fd, buffer, count, offset);
}

extern "C" int fsync(int fd)
{
    return syncUnlessFaulty(SYS_fsync, fd);
}

extern "C" int fdatasync(int fd)
{
    return syncUnlessFaulty(SYS_fdatasync, fd);
}
