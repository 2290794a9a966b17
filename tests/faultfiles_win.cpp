#include "faultfiles.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

// The toolkit writes, reads and flushes files through kernel32, which a test program cannot take
// over. Under Wine, though, those calls end in the Unix calls of Wine's own Linux side, where
// storagefaults.cpp, which wine-run preloads, fails and records them as the files that wine-run
// names say. Windows itself has neither.

namespace {

// Wine's own calls, which give a Windows path's Unix path and back.
using UnixNameOf = char *(CDECL *)(const wchar_t *);
using WindowsNameOf = wchar_t *(CDECL *)(const char *);

template <typename Call>
Call wineCall(const char *name)
{
    // GetProcAddress gives every function one type; the casts through void (*)() say that the
    // call's own type is known here.
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), name)));
}

} // namespace

// Wine gives the Unix path of a file that is there, or of one that its folder could take: that of
// the nearest folder that is there, with the names beneath it, in UTF-8 as Wine keeps them.
QByteArray unixPathOf(const QString &path)
{
    const auto unixNameOf = wineCall<UnixNameOf>("wine_get_unix_file_name");
    QFileInfo there(path);
    QByteArray beneath;
    while (!there.exists() && !there.isRoot()) {
        beneath.prepend('/' + there.fileName().toUtf8());
        there.setFile(there.absolutePath());
    }
    const QString native = QDir::toNativeSeparators(there.absoluteFilePath());
    char *name = unixNameOf ? unixNameOf(reinterpret_cast<const wchar_t *>(native.utf16())) : nullptr;
    if (!name)
        return {};
    const QByteArray unixPath = QByteArray(name) + beneath;
    HeapFree(GetProcessHeap(), 0, name);
    return unixPath;
}

QString faultFileNamed(const char *variable)
{
    const auto windowsNameOf = wineCall<WindowsNameOf>("wine_get_dos_file_name");
    const QByteArray unixPath = qgetenv(variable);
    wchar_t *name = windowsNameOf && !unixPath.isEmpty() ? windowsNameOf(unixPath.constData()) : nullptr;
    if (!name)
        return {};
    const QString path = QString::fromWCharArray(name);
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

// A Windows folder names a file as it makes it and keeps its names with its files.
bool folderCanFail(FolderFault fault)
{
    return fault != FolderFault::GivesNoName && fault != FolderFault::NamesUnsynced;
}
