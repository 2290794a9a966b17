#include "narrowpath.h"

#include <QFile>

// The C runtime takes the bytes of the file system's name as they are.
QByteArray narrowPath(const QString &path)
{
    return QFile::encodeName(path);
}
