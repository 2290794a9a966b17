#include "filefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

// The toolkit writes, reads and flushes files through kernel32, which a test program cannot take
// over. Under Wine, though, those calls end in the Unix write(), read() and fsync() of Wine's own
// Linux side, where the library that the tests run Wine with fails them as the control file says.

namespace {

// Wine's own calls, which give a Windows path's Unix path and back; Windows itself has neither.
using UnixNameOf = char *(CDECL *)(const wchar_t *);
using WindowsNameOf = wchar_t *(CDECL *)(const char *);

template <typename Call>
Call wineCall(const char *name)
{
    // GetProcAddress gives every function one type; the casts through void (*)() say that the
    // call's own type is known here.
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), name)));
}

QByteArray unixPathOf(const QString &path)
{
    const auto unixNameOf = wineCall<UnixNameOf>("wine_get_unix_file_name");
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    char *name = unixNameOf ? unixNameOf(reinterpret_cast<const wchar_t *>(native.utf16())) : nullptr;
    if (!name)
        return {};
    const QByteArray unixPath(name);
    HeapFree(GetProcessHeap(), 0, name);
    return unixPath;
}

QString controlFile()
{
    const auto windowsNameOf = wineCall<WindowsNameOf>("wine_get_dos_file_name");
    const QByteArray unixPath = qgetenv(faultcontrol::variable);
    wchar_t *name = windowsNameOf && !unixPath.isEmpty() ? windowsNameOf(unixPath.constData()) : nullptr;
    if (!name)
        return {};
    const QString path = QString::fromWCharArray(name);
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

// Hands the library lines (none: no fault). Answers whether they were handed.
bool handOver(const QByteArrayList &lines)
{
    QFile control(controlFile());
    const QByteArray text = lines.isEmpty() ? QByteArray() : lines.join('\n') + '\n';
    return !control.fileName().isEmpty() && control.open(QIODevice::WriteOnly) && control.write(text) == text.size()
           && control.flush();
}

} // namespace

WriteFaultFor::WriteFaultFor(const QString &path, WriteFault fault, qint64 roomBeyond) : m_inForce(false)
{
    const QFileInfo file(path);
    const QByteArray unixPath = unixPathOf(path);
    m_inForce = file.isFile() && !unixPath.isEmpty()
                && handOver({faultcontrol::fileFault, faultcontrol::nameOf(fault),
                             QByteArray::number(file.size() + roomBeyond), unixPath});
}

WriteFaultFor::~WriteFaultFor()
{
    if (m_inForce)
        handOver({});
}

ReadFaultFor::ReadFaultFor(const QString &path, qint64 readable) : m_inForce(false)
{
    const QByteArray unixPath = unixPathOf(path);
    m_inForce = QFileInfo(path).isFile() && !unixPath.isEmpty()
                && handOver({faultcontrol::readFault, QByteArray::number(readable), unixPath});
}

ReadFaultFor::~ReadFaultFor()
{
    if (m_inForce)
        handOver({});
}

// A Windows folder names a file as it makes it, and keeps its names without a sync of its own:
// there a folder that gives no name takes no file at all, which is not a write fault, and no sync
// of a folder can fail.
FolderFaultFor::FolderFaultFor(const QString &folder, FolderFault fault, const QString &firstRead) : m_inForce(false)
{
    const QByteArray unixFolder = unixPathOf(folder);
    const QByteArray unixFirstRead = unixPathOf(firstRead);
    m_inForce = fault != FolderFault::GivesNoName && fault != FolderFault::NamesUnsynced && !unixFolder.isEmpty()
                && !unixFirstRead.isEmpty()
                && handOver({faultcontrol::folderFault, faultcontrol::nameOf(fault), unixFolder, unixFirstRead});
}

FolderFaultFor::~FolderFaultFor()
{
    if (m_inForce)
        handOver({});
}
