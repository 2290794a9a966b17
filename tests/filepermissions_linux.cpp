#include "filepermissions.h"

#include <QFile>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// The superuser passes permission checks by two capabilities; giving them up leaves it the
// owner's permissions on its own files. Without them, nothing changes.
bool holdToFilePermissions()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, sets) != 0)
        return false;
    const unsigned overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    sets[0].effective &= ~overrides;
    return syscall(SYS_capset, &header, sets) == 0;
}

bool setFolderTakesNewFiles(const QString &folder, bool takes)
{
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner;
    return QFile::setPermissions(folder, takes ? readable | QFile::WriteOwner : readable);
}
