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
    if (FlushFileBuffers(handle))
        return true;
    switch (GetLastError()) {
    // What a file system that flushes nothing answers: a redirector without the request, or,
    // under Wine, a Linux file system that syncs nothing (EINVAL).
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
        return true;
    default:
        return false;
    }
}

bool syncFolderToDisk(const QString &)
{
    return true;
}
