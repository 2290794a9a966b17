#include "filereplacement.h"

#include "disksync.h"
#include "userdatafolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace {

// The folder, in the user's data folder, of the copies kept while a file is overwritten in place.
constexpr char copiesFolderName[] = "meterclient";
// Put after the file's base name; its X's become letters that make the copy's name unique.
constexpr char copyNameMark[] = " (earlier XXXXXX)";
// The bytes that a file's name may take, in UTF-8 on Linux, in UTF-16 units on Windows: no more
// than UTF-8 takes.
constexpr int fileNameLimit = 255;
constexpr qint64 copyChunkSize = 1 << 16;

bool copyAll(QIODevice &from, QIODevice &to)
{
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(copyChunkSize);
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// Writes the rest of from into the open file to, puts it on the disk and closes it: true once
// every byte is there.
bool writeToDisk(QIODevice &from, QFile &to)
{
    const bool written = copyAll(from, to) && syncToDisk(to);
    // A shared folder may report a failed write only when the file is closed.
    to.close();
    return written && to.error() == QFileDevice::NoError;
}

// Makes folder where it is missing, with the folders above it that are missing too, each on the
// disk under its name. True once it is there.
bool madeOnDisk(const QString &folder)
{
    const QFileInfo made(folder);
    if (made.isDir())
        return true;
    const QString parent = made.absolutePath();
    if (parent == made.absoluteFilePath() || !madeOnDisk(parent))
        return false;
    return (QDir(parent).mkdir(made.fileName()) || QFileInfo(folder).isDir()) && syncFolderToDisk(parent);
}

// The folder of the copies, made where it is missing; empty where it cannot be.
QString copiesFolder()
{
    const QString data = userDataFolder();
    if (data.isEmpty())
        return {};
    const QString folder = QDir(data).filePath(QString::fromLatin1(copiesFolderName));
    return madeOnDisk(folder) ? folder : QString();
}

// The template of the copy's name, "data (earlier XXXXXX).xlsx" for data.xlsx, so that an operator
// who looks for the earlier file finds it by its name. A long base name is shortened to leave room
// for the mark.
QString copyTemplateFor(const QString &fileName)
{
    const QFileInfo file(fileName);
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    QString base = file.completeBaseName();
    const auto nameSize = [&] { return (base + QLatin1String(copyNameMark) + suffix).toUtf8().size(); };
    while (!base.isEmpty() && nameSize() > fileNameLimit)
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    return base + QLatin1String(copyNameMark) + suffix;
}

// Copies the bytes of the file earlier into copy, made in folder, and sees that the copy is there
// under its name and on the disk, so that it outlives a client ended midway, a power cut or a
// system crash. On Linux the toolkit makes a temporary file without a name (O_TMPFILE) and links it
// into its folder only when the name is first asked for; a client ended midway would take such a
// copy with it.
bool copyToDisk(QFile &earlier, QTemporaryFile &copy, const QString &folder)
{
    // A read of the earlier file that fails midway (a share lost under it), or a write of the copy.
    if (!copyAll(earlier, copy))
        return false;
    // A folder that gives the copy no name.
    if (!QFileInfo::exists(copy.fileName()))
        return false;
    // The copy's last bytes, in its buffer until now, and a disk that fails to keep them or its name.
    return syncToDisk(copy) && syncFolderToDisk(folder);
}

// Overwrites the existing file fileName with contents. Its earlier bytes are first copied, whole,
// under a name and on the disk, before the file is touched; the copy goes only once the new bytes,
// or the earlier ones written back after a failed write or sync (a full disk or quota, a lost
// share, a failing disk), are on the disk in their place. Where even that fails, or the client is
// ended midway, the copy is left; the outcome names it.
SaveOutcome overwriteInPlace(const QString &fileName, QIODevice &contents)
{
    const QString folder = copiesFolder();
    if (folder.isEmpty())
        return {};
    QFile earlier(fileName);
    QTemporaryFile copy(QDir(folder).filePath(copyTemplateFor(fileName)));
    if (!earlier.open(QIODevice::ReadOnly) || !copy.open() || !copyToDisk(earlier, copy, folder))
        return {};
    earlier.close();

    QFile inPlace(fileName);
    if (!inPlace.open(QIODevice::WriteOnly))
        return {};
    if (writeToDisk(contents, inPlace))
        return {true, QString()};

    // The space the earlier file took was freed by emptying it, so a full disk takes it back.
    QFile restored(fileName);
    if (copy.seek(0) && restored.open(QIODevice::WriteOnly) && writeToDisk(copy, restored))
        return {};
    copy.setAutoRemove(false);
    return {false, copy.fileName()};
}

} // namespace

SaveOutcome replaceContents(const QString &fileName, QIODevice &contents)
{
    QSaveFile renamed(fileName);
    if (renamed.open(QIODevice::WriteOnly)) {
        // The save file syncs the new file before it renames it over the target, but renames it
        // all the same when that sync fails, which would leave the target empty after a power
        // cut; and it syncs not the folder, which holds the rename: until then a power cut may
        // bring back the earlier file under the name, and the new one beside it under a name of
        // the save file's.
        const bool saved = copyAll(contents, renamed) && syncToDisk(renamed) && renamed.commit()
                           && syncFolderToDisk(QFileInfo(QFileInfo(fileName).canonicalFilePath()).absolutePath());
        return {saved, QString()};
    }
    if (!QFileInfo(fileName).isFile())
        return {};
    return overwriteInPlace(fileName, contents);
}
