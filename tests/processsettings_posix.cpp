#include "processsettings.h"

#include <QFile>

#include <cstdlib>

bool useTempFolder(const QString &folder)
{
    return setenv("TMPDIR", QFile::encodeName(folder).constData(), 1) == 0;
}

unsigned ansiCodePage()
{
    return 0;
}
