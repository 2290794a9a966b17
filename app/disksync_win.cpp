#include "disksync.h"

#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace {

// The answers of a file system that flushes nothing, and so keeps nothing back that a flush would
// save. Windows' own redirectors and virtual volumes that do not flush answer
// ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED; Wine answers ERROR_INVALID_PARAMETER where the
// Linux file system under it answers EINVAL, ERROR_NOT_SUPPORTED for EOPNOTSUPP and
// ERROR_INVALID_FUNCTION for ESPIPE.
bool flushesNothing(DWORD error)
{
    return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

} // namespace

bool syncToDisk(QFileDevice &file)
{
    if (!file.flush() || file.handle() < 0)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    return FlushFileBuffers(handle) || flushesNothing(GetLastError());
}

// A Windows folder keeps the names of its files with the files: there is no folder to sync.
bool syncFolderToDisk(const QString &)
{
    return true;
}
