#include "processsettings.h"

#include <QDir>
#include <QProcess>

#include <cstdlib>
#include <windows.h>

namespace {

// Windows' system error codes run from 0 to 15999.
constexpr DWORD systemErrorCodes = 16000;

// The system's text for the error code in language, without its line end, as the toolkit takes
// it; empty where it has none. Its inserts stay as they are: a text that has them does not give
// one the toolkit could show.
QString systemText(DWORD code, LANGID language)
{
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, language, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString found = length > 0 ? QString::fromWCharArray(text, int(length)) : QString();
    LocalFree(text);
    if (found.endsWith(QLatin1String("\r\n")))
        found.chop(2);
    return found;
}

// The code of the system error whose text ends the toolkit's; 0 for none. The toolkit keeps only
// the text that it had from the system, in the user's language, or, where the system had none
// (a text with inserts), "Unknown error 0x" and the code.
DWORD systemErrorCodeIn(const QString &toolkitText)
{
    const QLatin1String unknownError("Unknown error 0x");
    const int unknown = toolkitText.lastIndexOf(unknownError);
    if (unknown >= 0) {
        bool isNumber = false;
        const DWORD code = toolkitText.mid(unknown + unknownError.size(), 8).toULong(&isNumber, 16);
        return isNumber ? code : 0;
    }
    for (DWORD code = 1; code < systemErrorCodes; ++code) {
        const QString text = systemText(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
        if (!text.isEmpty() && toolkitText.endsWith(QStringLiteral(": ") + text))
            return code;
    }
    return 0;
}

} // namespace

// Wide, so that a name outside the code page is set as it is; the C runtime keeps its narrow
// copy of the variables in step, with such characters lost, as it does for a user's TMP.
bool useTempFolder(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    const auto *value = reinterpret_cast<const wchar_t *>(native.utf16());
    return _wputenv_s(L"TMP", value) == 0 && _wputenv_s(L"TEMP", value) == 0;
}

bool useUserDataFolder(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    return _wputenv_s(L"LOCALAPPDATA", reinterpret_cast<const wchar_t *>(native.utf16())) == 0;
}

unsigned ansiCodePage()
{
    return GetACP();
}

QString failureOf(const QProcess &process)
{
    const QString toolkitText = process.errorString();
    const DWORD code = systemErrorCodeIn(toolkitText);
    if (code == 0)
        return toolkitText;
    const QString english = systemText(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    return QStringLiteral("%1 (Windows error %2: %3)")
        .arg(toolkitText, QString::number(code), english.isEmpty() ? QStringLiteral("no English text") : english);
}
