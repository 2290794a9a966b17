#include "disksync.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

bool syncToDisk(QFileDevice &file)
{
    if (!file.flush() || file.handle() < 0)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // A file system that flushes nothing says so with ERROR_INVALID_PARAMETER, as Wine does for a
    // Linux one that answers EINVAL: it keeps nothing back that a flush would save.
    return FlushFileBuffers(handle) || GetLastError() == ERROR_INVALID_PARAMETER;
}

bool syncFolderToDisk(const QString &)
{
    return true;
}
