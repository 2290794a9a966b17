/*
 * Sets the POSIX environment variables that name the test folders; this platform has no ANSI code
 * page.
 */
#include "processsettings.h"

#include <QFile>
#include <QProcess>

#include <cstdlib>

bool useTempFolder(const QString &folder)
{
    // Overwrite flag 1 replaces any TMPDIR the process inherited; setenv answers 0 on success.
    return setenv("TMPDIR", QFile::encodeName(folder).constData(), 1) == 0;
}

bool useUserDataFolder(const QString &folder)
{
    return setenv("XDG_DATA_HOME", QFile::encodeName(folder).constData(), 1) == 0;
}

unsigned ansiCodePage()
{
    return 0;
}

// The toolkit's text holds the C library's, in English.
QString failureOf(const QProcess &process)
{
    return process.errorString();
}
