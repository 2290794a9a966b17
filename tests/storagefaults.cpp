// Faulty storage for the save tests, and a record of the calls that a save makes on its files. It
// takes the place of the C library's file calls in the process it is in: linked into a Linux test
// program, or preloaded (LD_PRELOAD) into Wine by wine-run for the Windows tests, where a Windows
// program's file calls end in these, the program's own process writing, reading and syncing, the
// wineserver opening, truncating, making, renaming and removing. It fails them as the control file
// that METER_WRITE_FAULTS names says, and appends those on the files that METER_CALL_WATCH names to
// METER_CALL_RECORD (see writefaults.h). A call that it lets through finds errno as its caller left
// it.
//
// Wine calls these from its signal handlers too, so they take no lock and allocate nothing: each
// call reads the control files anew.

#include "writefaultrules.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The control files hold a few lines of Unix paths; kept small, for the signal stacks they are
// read on.
constexpr size_t linesSize = 2048;
constexpr int mostLines = 4;

struct Lines
{
    char text[linesSize];
    const char *line[mostLines] = {};

    bool is(const char *kind) const { return line[0] && std::strcmp(line[0], kind) == 0; }
};

// A file that an environment variable names, opened once.
struct NamedFile
{
    const char *variable;
    int flags;
    std::atomic<int> fd{-1};

    long openAnew(int extraFlags) const
    {
        const char *path = std::getenv(variable);
        return path ? syscall(SYS_openat, AT_FDCWD, path, flags | extraFlags | O_CLOEXEC) : -1;
    }
    int openOnce()
    {
        int opened = fd.load();
        if (opened >= 0)
            return opened;
        const int made = static_cast<int>(openAnew(0));
        if (made < 0 || fd.compare_exchange_strong(opened, made))
            return made;
        syscall(SYS_close, made);
        return opened;
    }
};

NamedFile control{faultcontrol::variable, O_RDONLY};
NamedFile watchFile{faultcontrol::watchVariable, O_RDONLY};
NamedFile record{faultcontrol::recordVariable, O_WRONLY | O_APPEND};

// Reads the file and splits it into its lines; false when it holds none.
bool readLines(NamedFile &file, Lines &lines)
{
    const int fd = file.openOnce();
    if (fd < 0)
        return false;
    const long read = syscall(SYS_pread64, fd, lines.text, linesSize - 1, 0);
    if (read <= 0)
        return false;
    lines.text[read] = '\0';
    char *next = lines.text;
    for (const char *&field : lines.line) {
        char *end = std::strchr(next, '\n');
        if (!end)
            break;
        *end = '\0';
        field = next;
        next = end + 1;
    }
    return lines.line[0] != nullptr;
}

// The control file is emptied first: the parent of the process, which shares it, goes on as before.
[[noreturn]] void endTheProcess()
{
    const long fd = control.openAnew(O_WRONLY | O_TRUNC);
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

// The write fault on the file that fd is open on, in fault; false for none.
bool fileFaultOn(int fd, const Lines &lines, WriteFault &fault)
{
    return lines.is(faultcontrol::fileFault) && lines.line[3]
           && faultcontrol::valueNamed(lines.line[1], faultcontrol::writeFaultNames, fault)
           && isOpenOn(fd, lines.line[3]);
}

// The folder fault of the control, in fault; false for none.
bool folderFaultOf(const Lines &lines, FolderFault &fault)
{
    return lines.is(faultcontrol::folderFault) && lines.line[2]
           && faultcontrol::valueNamed(lines.line[1], faultcontrol::folderFaultNames, fault);
}

// The watch, when there is one.
bool watchOf(Lines &lines, Watch &watch)
{
    if (!readLines(watchFile, lines) || !lines.line[1])
        return false;
    watch = {lines.line[0], lines.line[1]};
    return true;
}

void append(FileCall call, CallSubject subject)
{
    const int fd = record.openOnce();
    if (fd < 0)
        return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %s\n", faultcontrol::nameOf(call, faultcontrol::callNames),
                                     faultcontrol::nameOf(subject, faultcontrol::subjectNames));
    if (length > 0)
        syscall(SYS_write, fd, line, static_cast<size_t>(length));
}

void recordOnFile(FileCall call, int fd)
{
    Lines lines;
    Watch watch;
    CallSubject subject;
    if (watchOf(lines, watch) && subjectOfOpenFile(fd, watch, subject))
        append(call, subject);
}

void recordOnEntry(FileCall call, int folderFd, const char *path)
{
    Lines lines;
    Watch watch;
    CallSubject subject;
    if (path && (folderFd == AT_FDCWD || path[0] == '/') && watchOf(lines, watch)
        && subjectOfEntry(path, watch, subject))
        append(call, subject);
}

// How many of count bytes go out to fd at offset (its own position when offset is null), or -1
// with errno set.
ssize_t writableBytes(int fd, const off_t *offset, size_t count)
{
    recordOnFile(FileCall::Writes, fd);
    Lines lines;
    if (!readLines(control, lines))
        return static_cast<ssize_t>(count);
    WriteFault fault;
    if (fileFaultOn(fd, lines, fault))
        return bytesAllowed(outcomeOfWrite(fault, std::atoll(lines.line[2]), positionOf(fd, offset), count),
                            endTheProcess);
    FolderFault folderFault;
    if (folderFaultOf(lines, folderFault) && writeFailsUnder(folderFault, fd, lines.line[2])) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

// How many of count bytes are read from fd at offset, or -1 with errno set.
ssize_t readableBytes(int fd, const off_t *offset, size_t count)
{
    Lines lines;
    if (readLines(control, lines) && lines.is(faultcontrol::readFault) && lines.line[2]
        && isOpenOn(fd, lines.line[2]))
        return bytesAllowed(outcomeOfRead(std::atoll(lines.line[1]), positionOf(fd, offset), count), endTheProcess);
    return static_cast<ssize_t>(count);
}

// The errno with which a sync of fd fails; 0 for none.
int syncError(int fd)
{
    recordOnFile(FileCall::Syncs, fd);
    Lines lines;
    if (!readLines(control, lines))
        return 0;
    WriteFault fault;
    if (fileFaultOn(fd, lines, fault))
        return fault == WriteFault::FailsItsSyncs ? EIO : 0;
    FolderFault folderFault;
    return folderFaultOf(lines, folderFault) ? syncErrorUnder(folderFault, fd, lines.line[2]) : 0;
}

// Whether a link to the entry at path fails, with errno set.
bool linkFails(int folderFd, const char *path)
{
    recordOnEntry(FileCall::Links, folderFd, path);
    Lines lines;
    FolderFault fault;
    if (path && path[0] == '/' && readLines(control, lines) && folderFaultOf(lines, fault)
        && linkFailsUnder(fault, path, lines.line[2])) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

// A write or read of count bytes, cut to what allowedBytes lets go, or failed with its errno.
template <typename Buffer>
ssize_t unlessFaulty(ssize_t (*allowedBytes)(int, const off_t *, size_t), long number, int fd, Buffer buffer,
                     size_t count, const off_t *offset)
{
    const CallersErrno callers;
    const ssize_t allowed = allowedBytes(fd, offset, count);
    if (allowed < 0)
        return -1;
    callers.restore();
    return offset ? syscall(number, fd, buffer, static_cast<size_t>(allowed), *offset)
                  : syscall(number, fd, buffer, static_cast<size_t>(allowed));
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

// The mode argument of an open, which only a call that may make a file passes.
mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int openRecorded(int folderFd, const char *path, int flags, mode_t mode)
{
    const CallersErrno callers;
    const long fd = syscall(SYS_openat, folderFd, path, flags, mode);
    if (fd < 0)
        return -1;
    if ((flags & O_ACCMODE) != O_RDONLY) {
        recordOnFile(FileCall::OpensForWriting, static_cast<int>(fd));
        if (flags & O_TRUNC)
            recordOnFile(FileCall::Truncates, static_cast<int>(fd));
    }
    callers.restore();
    return static_cast<int>(fd);
}

// A call on an entry, recorded as call before it is made.
template <typename... Arguments>
int onEntry(FileCall call, int folderFd, const char *path, long number, Arguments... arguments)
{
    const CallersErrno callers;
    recordOnEntry(call, folderFd, path);
    callers.restore();
    return static_cast<int>(syscall(number, arguments...));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t count)
{
    return unlessFaulty(writableBytes, SYS_write, fd, buffer, count, nullptr);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset)
{
    return unlessFaulty(writableBytes, SYS_pwrite64, fd, buffer, count, &offset);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    return pwrite64(fd, buffer, count, offset);
}

ssize_t read(int fd, void *buffer, size_t count)
{
    return unlessFaulty(readableBytes, SYS_read, fd, buffer, count, nullptr);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    return unlessFaulty(readableBytes, SYS_pread64, fd, buffer, count, &offset);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    return pread64(fd, buffer, count, offset);
}

int fsync(int fd)
{
    return syncUnlessFaulty(SYS_fsync, fd);
}

int fdatasync(int fd)
{
    return syncUnlessFaulty(SYS_fdatasync, fd);
}

int openat(int folderFd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openRecorded(folderFd, path, flags, mode);
}

int openat64(int folderFd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openRecorded(folderFd, path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openRecorded(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openRecorded(AT_FDCWD, path, flags, mode);
}

int ftruncate(int fd, off_t length)
{
    const CallersErrno callers;
    recordOnFile(FileCall::Truncates, fd);
    callers.restore();
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

int ftruncate64(int fd, off_t length)
{
    return ftruncate(fd, length);
}

int mkdir(const char *path, mode_t mode)
{
    return onEntry(FileCall::MakesFolder, AT_FDCWD, path, SYS_mkdirat, AT_FDCWD, path, mode);
}

int linkat(int fromFolderFd, const char *from, int toFolderFd, const char *to, int flags)
{
    const CallersErrno callers;
    if (linkFails(toFolderFd, to))
        return -1;
    callers.restore();
    return static_cast<int>(syscall(SYS_linkat, fromFolderFd, from, toFolderFd, to, flags));
}

int link(const char *from, const char *to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat2(int fromFolderFd, const char *from, int toFolderFd, const char *to, unsigned int flags)
{
    return onEntry(FileCall::Renames, toFolderFd, to, SYS_renameat2, fromFolderFd, from, toFolderFd, to, flags);
}

// Without flags, by the older call that every kernel and file system takes.
int renameat(int fromFolderFd, const char *from, int toFolderFd, const char *to)
{
    return onEntry(FileCall::Renames, toFolderFd, to, SYS_renameat, fromFolderFd, from, toFolderFd, to);
}

int rename(const char *from, const char *to)
{
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int unlinkat(int folderFd, const char *path, int flags)
{
    return onEntry(FileCall::Removes, folderFd, path, SYS_unlinkat, folderFd, path, flags);
}

int unlink(const char *path)
{
    return unlinkat(AT_FDCWD, path, 0);
}

} // extern "C"
