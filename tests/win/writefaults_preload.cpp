// A Linux library that the Windows save tests run Wine with (LD_PRELOAD): Wine writes and reads a
// Windows program's files through the Unix write(), pwrite(), read() and pread(), which this
// library takes over, and fails them as the program's control file says (see writefaults.h).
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
std::atomic<uint64_t> folderFilledUnder{0};

// A system call that leaves errno as it was unless it fails.
long callKernel(long number, long a, long b, long c, long d = 0)
{
    const int saved = errno;
    const long result = syscall(number, a, b, c, d);
    if (result >= 0)
        errno = saved;
    return result;
}

long openControl(int flags)
{
    const char *path = std::getenv(faultcontrol::variable);
    return path ? callKernel(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), flags | O_CLOEXEC) : -1;
}

int controlForReading()
{
    int open = controlFd.load();
    if (open >= 0)
        return open;
    const int fd = static_cast<int>(openControl(O_RDONLY));
    if (fd < 0 || controlFd.compare_exchange_strong(open, fd))
        return fd;
    callKernel(SYS_close, fd, 0, 0);
    return open;
}

// Reads the control file and splits it into its lines; false when it holds no fault.
bool readControl(Control &control)
{
    const int fd = controlForReading();
    if (fd < 0)
        return false;
    const long read = callKernel(SYS_pread64, fd, reinterpret_cast<long>(control.text), controlSize - 1, 0);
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

bool isFile(int fd, const char *path)
{
    struct stat wanted;
    struct stat open;
    return path && stat(path, &wanted) == 0 && fstat(fd, &open) == 0 && sameFile(wanted, open);
}

// The control file is emptied first: the parent of the process, which shares it, goes on as before.
[[noreturn]] void endTheProcess()
{
    const long fd = openControl(O_WRONLY | O_TRUNC);
    if (fd >= 0)
        callKernel(SYS_close, fd, 0, 0);
    for (;;)
        kill(getpid(), SIGKILL);
}

// How many of count bytes go out to fd at offset (its own position when offset is null), or -1
// with errno set.
ssize_t allowedBytes(int fd, const off_t *offset, size_t count)
{
    Control control;
    if (!readControl(control))
        return static_cast<ssize_t>(count);
    WriteFault fault;
    if (control.is(faultcontrol::fileFault) && control.lines[3] && faultcontrol::writeFaultNamed(control.lines[1], fault)
        && isFile(fd, control.lines[3])) {
        const off_t position = offset ? *offset : static_cast<off_t>(callKernel(SYS_lseek, fd, 0, SEEK_CUR));
        const WriteOutcome outcome = outcomeOfWrite(fault, std::atoll(control.lines[2]), position, count);
        switch (outcome.kind) {
        case WriteOutcome::Writes:
            return static_cast<ssize_t>(outcome.bytes);
        case WriteOutcome::Fails:
            errno = outcome.error;
            return -1;
        case WriteOutcome::EndsTheProcess:
            endTheProcess();
        }
    }
    if (control.is(faultcontrol::fullFolder) && control.lines[1] && folderFilledUnder == hashOf(control)
        && liesIn(fd, control.lines[1])) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

void noteRead(int fd)
{
    Control control;
    if (readControl(control) && control.is(faultcontrol::fullFolder) && isFile(fd, control.lines[2]))
        folderFilledUnder = hashOf(control);
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    const ssize_t allowed = allowedBytes(fd, nullptr, count);
    if (allowed < 0)
        return -1;
    return syscall(SYS_write, fd, buffer, static_cast<size_t>(allowed));
}

extern "C" ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset)
{
    const ssize_t allowed = allowedBytes(fd, &offset, count);
    if (allowed < 0)
        return -1;
    return syscall(SYS_pwrite64, fd, buffer, static_cast<size_t>(allowed), offset);
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    return pwrite64(fd, buffer, count, offset);
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    noteRead(fd);
    return syscall(SYS_read, fd, buffer, count);
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    noteRead(fd);
    return syscall(SYS_pread64, fd, buffer, count, offset);
}

extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    return pread64(fd, buffer, count, offset);
}
