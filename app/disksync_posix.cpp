#include "disksync.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A file system that syncs nothing answers EINVAL: it keeps nothing back that a sync would save.
bool synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL;
}

} // namespace

bool syncToDisk(QFileDevice &file)
{
    return file.flush() && file.handle() >= 0 && synced(file.handle());
}

bool syncFolderToDisk(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool folderSynced = synced(fd);
    ::close(fd);
    return folderSynced;
}
