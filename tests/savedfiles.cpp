/*
 * Reads a folder's names, a file's bytes and whether files can still be created in a folder, for
 * the save tests.
 */
#include "savedfiles.h"

#include <QDir>
#include <QFile>

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray contentsOfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool createsFilesIn(const QString &folder)
{
    // Judged by really creating a file, since permissions alone do not say what root may do.
    QFile probe(QDir(folder).filePath("probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    // Removed so that the probe never shows among the folder's entries.
    probe.remove();
    return true;
}
