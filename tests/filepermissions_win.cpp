#include "filepermissions.h"

#include <QDir>

#include <windows.h>
#include <sddl.h>

// An administrator is held to a folder's permissions like any user. Under Wine, which opens a
// Windows program's files with the Unix permissions of the user it runs as, the tests run Wine
// without the superuser's permission overrides.
bool holdToFilePermissions()
{
    return true;
}

// A folder's read-only attribute does not keep files out of it, on Windows nor under Wine: its
// access list does, which Wine keeps as the folder's Unix permissions. Everyone may list the
// folder and open what is in it; without the right to add files, nobody makes a new one.
bool setFolderTakesNewFiles(const QString &folder, bool takes)
{
    const wchar_t *access = takes ? L"D:P(A;;FA;;;WD)" : L"D:P(A;;FRFX;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const QString native = QDir::toNativeSeparators(folder);
    const bool set = SetFileSecurityW(reinterpret_cast<const wchar_t *>(native.utf16()), DACL_SECURITY_INFORMATION,
                                      descriptor);
    LocalFree(descriptor);
    return set;
}
