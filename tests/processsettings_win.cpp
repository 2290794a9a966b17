#include "processsettings.h"

#include <QDir>

#include <cstdlib>
#include <windows.h>

// Wide, so that a name outside the code page is set as it is; the C runtime keeps its narrow
// copy of the variables in step, with such characters lost, as it does for a user's TMP.
bool useTempFolder(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    const auto *value = reinterpret_cast<const wchar_t *>(native.utf16());
    return _wputenv_s(L"TMP", value) == 0 && _wputenv_s(L"TEMP", value) == 0;
}

unsigned ansiCodePage()
{
    return GetACP();
}
