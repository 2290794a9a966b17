#include "narrowpath.h"

#include <QDir>

#include <windows.h>

#include <string>

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// The text in the ANSI code page, which the C runtime's narrow calls decode it with; empty when
// some character has no place in that code page. Converted here, with arguments that every code
// page takes: the toolkit's local codec passes some that Windows documents as invalid for UTF-8.
QByteArray inAnsiCodePage(const QString &text)
{
    if (text.isEmpty())
        return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, wide(text), text.size(), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    QByteArray narrow(size, '\0');
    if (WideCharToMultiByte(CP_ACP, 0, wide(text), text.size(), narrow.data(), size, nullptr, nullptr) != size)
        return {};
    // A character missing from the code page comes out as "?" or as a look-alike ("Ł" as "L"):
    // only a text that decodes to itself names the same file.
    std::wstring back(static_cast<size_t>(text.size()), L'\0');
    const int backSize =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.constData(), size, &back[0], text.size());
    return backSize == text.size() && QString::fromStdWString(back) == text ? narrow : QByteArray();
}

// The 8.3 form of an existing path, made of characters that every code page holds; empty where
// the volume keeps no short names.
QString shortForm(const QString &path)
{
    const DWORD size = GetShortPathNameW(wide(path), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring shortPath(size, L'\0');
    const DWORD length = GetShortPathNameW(wide(path), &shortPath[0], size);
    if (length == 0 || length >= size)
        return {};
    return QString::fromWCharArray(shortPath.c_str(), static_cast<int>(length));
}

} // namespace

QByteArray narrowPath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const QByteArray asItStands = inAnsiCodePage(native);
    if (!asItStands.isEmpty())
        return asItStands;
    const QString shortPath = shortForm(native);
    return shortPath.isEmpty() ? QByteArray() : inAnsiCodePage(shortPath);
}
