#include "filefaults.h"
#include "filepermissions.h"
#include "filereplacement.h"
#include "processsettings.h"
#include "savedfiles.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <optional>

// Putting new contents in place of a file, whole or in place, so that what a power cut or an
// ended client leaves is the new contents or the earlier ones. Besides the bytes that a save
// leaves, the tests check the order of its file calls, as they were recorded: what a power cut
// keeps is only what a sync has put on the disk, and the final bytes look the same either way.
class TstFileReplacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replacesTheFileWhole_data();
    void replacesTheFileWhole();
    void overwritesInPlace_data();
    void overwritesInPlace();
    void failedOverwriteInPlaceKeepsEarlierBytes_data();
    void failedOverwriteInPlaceKeepsEarlierBytes();
    void uncopiedEarlierFileIsLeftAsItWas_data();
    void uncopiedEarlierFileIsLeftAsItWas();
    void overwritesInPlaceWhereTheDiskSyncsNothing_data();
    void overwritesInPlaceWhereTheDiskSyncsNothing();
    void unsyncedReplacementFailsTheSave_data();
    void unsyncedReplacementFailsTheSave();
    void saveEndedMidwayKeepsEarlierBytes();

private:
    QString newFolder();
    void saveUntilEnded(const QString &target);

    QTemporaryDir m_scratch;
    int m_cases = 0;
    QString m_data;
    QString m_copies;
};

// A save over an earlier file in place that fails, and what it leaves.
struct FailedOverwrite
{
    QString fileName;
    int size;
    WriteFault fault;
    qint64 roomBeyond;
    bool writtenBack; // or else the earlier bytes are kept in a copy that the outcome names
};

// What keeps the copy of the earlier file from being whole, under its name and on the disk.
enum class CopyFault {
    CopiesFolderFull,
    CopiesFolderNotMade,
    CopyGivenNoName,
    CopyNotSynced,
    CopyNameNotSynced,
    EarlierFileLostAsTheCopyStarts,
    EarlierFileLostMidway,
};

Q_DECLARE_METATYPE(FailedOverwrite)
Q_DECLARE_METATYPE(CopyFault)
Q_DECLARE_METATYPE(FolderFault)

namespace {

// The earlier file's size in most tests; a file of the toolkit buffers 16 KiB, so that a smaller
// contents goes out only when the file is flushed, and a larger one while it is copied.
constexpr int earlierSize = 1000;
constexpr int flushedSize = 2000;
constexpr int copiedSize = 200000;
constexpr char copiesFolderName[] = "meterclient";

// What the test program, run again as a child, saves over, and what it prints before and after
// the save, or instead of it.
constexpr char endedSaveTarget[] = "METER_TEST_ENDED_SAVE_TARGET";
constexpr char endedSaveData[] = "METER_TEST_ENDED_SAVE_DATA";
constexpr char savingMark[] = "child: saving";
constexpr char savedMark[] = "child: the save returned";
constexpr char noFaultMark[] = "child: no write fault here";
constexpr int childTimeoutMs = 60000;

// Only on Linux does a folder hold the names of its files apart from them, to be synced itself.
#ifdef Q_OS_WIN
constexpr bool foldersHoldNames = false;
#else
constexpr bool foldersHoldNames = true;
#endif

// A name as long as a file's name may be in UTF-8: 83 characters of three bytes and ".xlsx".
const QString longestName = QString(83, QChar(0x6570)) + QStringLiteral(".xlsx");

QByteArray bytesOf(int size, char first)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int index = 0; index < size; ++index)
        bytes[index] = static_cast<char>(first + index % 61);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

SaveOutcome replace(const QString &path, const QByteArray &bytes)
{
    QBuffer contents;
    contents.setData(bytes);
    contents.open(QIODevice::ReadOnly);
    return replaceContents(path, contents);
}

using Calls = QVector<RecordedCall>;

// Where the first call of one of kinds on subject stands in calls, from the call at from on; -1
// for none.
int firstCall(const Calls &calls, CallSubject subject, QVector<FileCall> kinds, int from = 0)
{
    for (int index = std::max(from, 0); index < calls.size(); ++index) {
        if (calls[index].subject == subject && kinds.contains(calls[index].call))
            return index;
    }
    return -1;
}

// Where the last call of one of kinds on subject stands before the call at before; -1 for none.
int lastCall(const Calls &calls, CallSubject subject, QVector<FileCall> kinds, int before)
{
    for (int index = std::min(before, calls.size()) - 1; index >= 0; --index) {
        if (calls[index].subject == subject && kinds.contains(calls[index].call))
            return index;
    }
    return -1;
}

bool syncedBetween(const Calls &calls, CallSubject subject, int after, int before)
{
    const int synced = firstCall(calls, subject, {FileCall::Syncs}, after + 1);
    return synced >= 0 && synced < before;
}

QString describe(const Calls &calls)
{
    QStringList lines;
    for (const RecordedCall &call : calls) {
        lines << QStringLiteral("%1 %2").arg(QLatin1String(faultcontrol::nameOf(call.call, faultcontrol::callNames)),
                                             QLatin1String(faultcontrol::nameOf(call.subject, faultcontrol::subjectNames)));
    }
    return lines.join(QStringLiteral(", "));
}

// What a power cut as the target is first opened for writing could lose of the copy: its last
// bytes, and on Linux its name and its folder's.
QString copyOnDiskBeforeTargetTouched(const Calls &calls)
{
    const int touched = firstCall(calls, CallSubject::Target, {FileCall::OpensForWriting, FileCall::Truncates, FileCall::Writes});
    if (touched < 0)
        return QStringLiteral("the target was never opened for writing");
    const int written = lastCall(calls, CallSubject::Copy, {FileCall::Writes}, calls.size());
    if (written < 0 || written > touched)
        return QStringLiteral("the copy's bytes were not all written before the target was opened for writing");
    if (!syncedBetween(calls, CallSubject::Copy, written, touched))
        return QStringLiteral("the copy's last bytes were not synced before the target was opened for writing");
    if (!foldersHoldNames)
        return {};
    const int named = lastCall(calls, CallSubject::Copy, {FileCall::OpensForWriting, FileCall::Links}, touched);
    if (named < 0 || !syncedBetween(calls, CallSubject::CopiesFolder, named, touched))
        return QStringLiteral("the copy's name was not synced before the target was opened for writing");
    const int made = firstCall(calls, CallSubject::CopiesFolder, {FileCall::MakesFolder});
    if (made >= 0 && !syncedBetween(calls, CallSubject::DataFolder, made, touched))
        return QStringLiteral("the copies' folder was made, and its name not synced before the target was opened for writing");
    return {};
}

// What a power cut as the copy goes could lose of the target's last bytes, new or written back.
QString targetOnDiskBeforeCopyRemoved(const Calls &calls)
{
    const int removed = firstCall(calls, CallSubject::Copy, {FileCall::Removes});
    if (removed < 0)
        return QStringLiteral("the copy was never removed");
    const int written = lastCall(calls, CallSubject::Target, {FileCall::Writes, FileCall::Truncates}, removed);
    if (written < 0)
        return QStringLiteral("the target was not written before the copy was removed");
    if (!syncedBetween(calls, CallSubject::Target, written, removed))
        return QStringLiteral("the target's last bytes were not synced before the copy was removed");
    return {};
}

QString copyKept(const Calls &calls)
{
    return firstCall(calls, CallSubject::Copy, {FileCall::Removes}) < 0 ? QString()
                                                                         : QStringLiteral("the copy was removed");
}

QString targetUntouched(const Calls &calls)
{
    return firstCall(calls, CallSubject::Target, {FileCall::OpensForWriting, FileCall::Truncates, FileCall::Writes}) < 0
               ? QString()
               : QStringLiteral("the target was opened for writing");
}

// What a power cut after the save could bring back: on Linux the earlier name, until the folder
// that holds the new one is synced.
QString newNameOnDisk(const Calls &calls)
{
    const int named = lastCall(calls, CallSubject::Target, {FileCall::Renames, FileCall::Links}, calls.size());
    if (named < 0)
        return QStringLiteral("the new file was never given the target's name");
    if (foldersHoldNames && !syncedBetween(calls, CallSubject::TargetFolder, named, calls.size()))
        return QStringLiteral("the target's folder was not synced after the new file took its name");
    return {};
}

} // namespace

// Fails the test function unless each check finds nothing wrong with the recorded calls.
#define VERIFY_CALLS(record, ...)                                                                            \
    do {                                                                                                     \
        const std::optional<Calls> recorded = (record).calls();                                              \
        QVERIFY2(recorded, "the record of the calls cannot be read");                                        \
        for (const auto &check : {__VA_ARGS__}) {                                                            \
            const QString problem = check(*recorded);                                                        \
            QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral("; the calls: ") + describe(*recorded))); \
        }                                                                                                    \
    } while (false)

// Lets the test function go on only where folder takes no new files, as a share does that lets the
// operator overwrite a file but not create one beside it.
#define LOCK_FOLDER(folder)                                                                                  \
    QVERIFY(setFolderTakesNewFiles(folder, false));                                                          \
    if (createsFilesIn(folder))                                                                              \
        QSKIP("this user writes into read-only folders");

void TstFileReplacement::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY(holdToFilePermissions());
    // A save keeps nothing in the temporary folder, and the copies of earlier files in the user's
    // data folder: both pointed into the scratch folder, under names that are not ASCII, as on a
    // PC whose user has a Chinese name. The data folder is not there yet.
    const QString temp = m_scratch.filePath(QStringLiteral("临时"));
    QVERIFY(QDir().mkpath(temp));
    QVERIFY(useTempFolder(temp));
    m_data = m_scratch.filePath(QStringLiteral("用户数据"));
    m_copies = QDir(m_data).filePath(QString::fromLatin1(copiesFolderName));
    QVERIFY(useUserDataFolder(m_data));
}

QString TstFileReplacement::newFolder()
{
    const QString folder = m_scratch.filePath(QStringLiteral("case%1").arg(++m_cases));
    return QDir().mkpath(folder) ? folder : QString();
}

// Where the folder takes a new file, the new contents are renamed over the target, and the folder
// is on the disk with the new name. A smaller file over a larger one leaves nothing of the larger.
void TstFileReplacement::replacesTheFileWhole_data()
{
    QTest::addColumn<int>("earlier");

    QTest::newRow("no earlier file") << -1;
    QTest::newRow("a larger earlier file") << copiedSize;
    QTest::newRow("a smaller earlier file") << 10;
}

void TstFileReplacement::replacesTheFileWhole()
{
    QFETCH(int, earlier);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    if (earlier >= 0)
        QVERIFY(writeFile(path, bytesOf(earlier, 'a')));
    const FileCallRecord record(path, m_copies);
    QVERIFY(record.inForce());

    QVERIFY(replace(path, bytesOf(flushedSize, 'b')).saved);

    QCOMPARE(contentsOfFile(path), bytesOf(flushedSize, 'b'));
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_copies), QStringList());
    VERIFY_CALLS(record, newNameOnDisk);
}

// Where the folder takes no new file, the earlier file is overwritten in place; its copy, on the
// disk before the file is touched, goes once the new bytes are on the disk, and the copies' folder
// is made where it is missing.
void TstFileReplacement::overwritesInPlace_data()
{
    QTest::addColumn<int>("earlier");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("copiesFolderMissing");

    QTest::newRow("a larger file over a smaller one") << earlierSize << copiedSize << false;
    QTest::newRow("a smaller file over a larger one") << copiedSize << flushedSize << false;
    QTest::newRow("no user's data folder yet") << earlierSize << flushedSize << true;
}

void TstFileReplacement::overwritesInPlace()
{
    QFETCH(int, earlier);
    QFETCH(int, size);
    QFETCH(bool, copiesFolderMissing);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(writeFile(path, bytesOf(earlier, 'a')));
    if (copiesFolderMissing)
        QVERIFY(QDir(m_data).removeRecursively());
    const auto unlock = qScopeGuard([&folder] { setFolderTakesNewFiles(folder, true); });
    LOCK_FOLDER(folder);
    const FileCallRecord record(path, m_copies);
    QVERIFY(record.inForce());

    QVERIFY(replace(path, bytesOf(size, 'b')).saved);

    QCOMPARE(contentsOfFile(path), bytesOf(size, 'b'));
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QVERIFY(QFileInfo(m_copies).isDir());
    QCOMPARE(entriesOf(m_copies), QStringList());
    VERIFY_CALLS(record, copyOnDiskBeforeTargetTouched, targetOnDiskBeforeCopyRemoved);
}

// The overwrite in place fails on storage that fails the writes or their syncs. A full disk takes
// the earlier bytes back into the space they had; where it had room beyond them (a quota), the
// failed contents went past them first. A lost share or a failing disk takes nothing back, and the
// earlier bytes stay in the copy that the outcome names.
void TstFileReplacement::failedOverwriteInPlaceKeepsEarlierBytes_data()
{
    QTest::addColumn<FailedOverwrite>("overwrite");

    const QString name = QStringLiteral("data.xlsx");
    QTest::newRow("full disk, failed at the flush") << FailedOverwrite{name, flushedSize, WriteFault::FullDisk, 0, true};
    QTest::newRow("full disk, failed while copying") << FailedOverwrite{name, copiedSize, WriteFault::FullDisk, 0, true};
    QTest::newRow("quota, failed at the flush") << FailedOverwrite{name, flushedSize, WriteFault::FullDisk, 500, true};
    QTest::newRow("quota, failed while copying") << FailedOverwrite{name, copiedSize, WriteFault::FullDisk, 20000, true};
    QTest::newRow("lost share, failed at the flush") << FailedOverwrite{name, flushedSize, WriteFault::LostShare, 0, false};
    QTest::newRow("lost share, failed while copying") << FailedOverwrite{name, copiedSize, WriteFault::LostShare, 0, false};
    QTest::newRow("failing disk, its syncs failed") << FailedOverwrite{name, flushedSize, WriteFault::FailsItsSyncs, 0, false};
    QTest::newRow("lost share, a name as long as names may be")
        << FailedOverwrite{longestName, flushedSize, WriteFault::LostShare, 0, false};
    QTest::newRow("lost share, a name without a suffix")
        << FailedOverwrite{QStringLiteral("data_20240131_154502"), flushedSize, WriteFault::LostShare, 0, false};
}

void TstFileReplacement::failedOverwriteInPlaceKeepsEarlierBytes()
{
    QFETCH(FailedOverwrite, overwrite);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath(overwrite.fileName);
    QVERIFY(writeFile(path, bytesOf(earlierSize, 'a')));
    SaveOutcome outcome;
    const auto cleanUp = qScopeGuard([&folder, &outcome] {
        setFolderTakesNewFiles(folder, true);
        if (!outcome.earlierFileKeptAs.isEmpty())
            QFile::remove(outcome.earlierFileKeptAs);
    });
    LOCK_FOLDER(folder);
    const WriteFaultFor faulty(path, overwrite.fault, overwrite.roomBeyond);
    if (!faulty.inForce())
        QSKIP("the writes of a file cannot be made to fail here");
    const FileCallRecord record(path, m_copies);
    QVERIFY(record.inForce());

    outcome = replace(path, bytesOf(overwrite.size, 'b'));

    QVERIFY(!outcome.saved);
    QCOMPARE(entriesOf(folder), QStringList{overwrite.fileName});
    if (overwrite.writtenBack) {
        QCOMPARE(contentsOfFile(path), bytesOf(earlierSize, 'a'));
        QCOMPARE(outcome.earlierFileKeptAs, QString());
        QCOMPARE(entriesOf(m_copies), QStringList());
        VERIFY_CALLS(record, copyOnDiskBeforeTargetTouched, targetOnDiskBeforeCopyRemoved);
    } else {
        // Kept under the file's own name, or as much of it as leaves room for the mark.
        const QFileInfo kept(outcome.earlierFileKeptAs);
        const QFileInfo target(path);
        QCOMPARE(kept.absolutePath(), m_copies);
        QCOMPARE(entriesOf(m_copies), QStringList{kept.fileName()});
        QVERIFY2(kept.fileName().startsWith(target.completeBaseName().left(40)), qPrintable(kept.fileName()));
        QCOMPARE(kept.suffix(), target.suffix());
        QCOMPARE(contentsOfFile(kept.filePath()), bytesOf(earlierSize, 'a'));
        VERIFY_CALLS(record, copyOnDiskBeforeTargetTouched, copyKept);
    }
}

// The copy of the earlier file fails as the save makes it: the copies' folder fails its writes,
// cannot be made, or fails the copy's name or its syncs to disk, or the earlier file's share is
// lost under the copy's reads. The save fails before the file is touched, and leaves no copy. Only
// on Linux does the toolkit make a temporary file without a name and give it one afterwards, and
// only there is a folder synced for the names in it.
void TstFileReplacement::uncopiedEarlierFileIsLeftAsItWas_data()
{
    QTest::addColumn<CopyFault>("fault");

    QTest::newRow("copies' folder full") << CopyFault::CopiesFolderFull;
    QTest::newRow("copies' folder cannot be made") << CopyFault::CopiesFolderNotMade;
    QTest::newRow("copy's bytes not synced to disk") << CopyFault::CopyNotSynced;
    QTest::newRow("earlier file's share lost as the copy starts") << CopyFault::EarlierFileLostAsTheCopyStarts;
    QTest::newRow("earlier file's share lost midway") << CopyFault::EarlierFileLostMidway;
    if (foldersHoldNames) {
        QTest::newRow("copy given no name") << CopyFault::CopyGivenNoName;
        QTest::newRow("copy's name not synced to disk") << CopyFault::CopyNameNotSynced;
    }
}

void TstFileReplacement::uncopiedEarlierFileIsLeftAsItWas()
{
    QFETCH(CopyFault, fault);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    const QByteArray earlier = bytesOf(earlierSize, 'a');
    QVERIFY(writeFile(path, earlier));
    QVERIFY(QDir().mkpath(m_copies));
    const auto cleanUp = qScopeGuard([this, &folder] {
        setFolderTakesNewFiles(folder, true);
        QFile::remove(m_copies);
        QDir().mkpath(m_copies);
    });
    LOCK_FOLDER(folder);
    std::optional<FolderFaultFor> folderFault;
    std::optional<ReadFaultFor> readFault;
    switch (fault) {
    case CopyFault::CopiesFolderFull:
        folderFault.emplace(m_copies, FolderFault::Full);
        break;
    case CopyFault::CopiesFolderNotMade:
        // A file in its place.
        QVERIFY(QDir(m_copies).removeRecursively());
        QVERIFY(writeFile(m_copies, "not a folder"));
        break;
    case CopyFault::CopyGivenNoName:
        folderFault.emplace(m_copies, FolderFault::GivesNoName);
        break;
    case CopyFault::CopyNotSynced:
        folderFault.emplace(m_copies, FolderFault::FilesUnsynced);
        break;
    case CopyFault::CopyNameNotSynced:
        folderFault.emplace(m_copies, FolderFault::NamesUnsynced);
        break;
    case CopyFault::EarlierFileLostAsTheCopyStarts:
        readFault.emplace(path, 0);
        break;
    case CopyFault::EarlierFileLostMidway:
        readFault.emplace(path, earlierSize / 2);
        break;
    }
    if ((folderFault && !folderFault->inForce()) || (readFault && !readFault->inForce()))
        QSKIP("the files of this test cannot be made to fail here");
    const FileCallRecord record(path, m_copies);
    QVERIFY(record.inForce());

    const SaveOutcome outcome = replace(path, bytesOf(flushedSize, 'b'));

    QVERIFY(!outcome.saved);
    QCOMPARE(outcome.earlierFileKeptAs, QString());
    // The share back, so that the file can be read.
    readFault.reset();
    QCOMPARE(contentsOfFile(path), earlier);
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_copies), QStringList());
    VERIFY_CALLS(record, targetUntouched);
}

// A file system that syncs nothing, as some do, says so rather than fail: the overwrite in place
// goes through, and leaves no copy. Linux file systems say it with EINVAL; under Wine a Windows
// program hears the answers of Windows' own file systems that do not flush.
void TstFileReplacement::overwritesInPlaceWhereTheDiskSyncsNothing_data()
{
    QTest::addColumn<FolderFault>("answer");

    QTest::newRow("EINVAL, invalid parameter on Windows") << FolderFault::SyncsNothing;
#ifdef Q_OS_WIN
    QTest::newRow("not supported") << FolderFault::SyncsNothingUnsupported;
    QTest::newRow("invalid function") << FolderFault::SyncsNothingIllegal;
#endif
}

void TstFileReplacement::overwritesInPlaceWhereTheDiskSyncsNothing()
{
    QFETCH(FolderFault, answer);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(writeFile(path, bytesOf(earlierSize, 'a')));
    const auto unlock = qScopeGuard([&folder] { setFolderTakesNewFiles(folder, true); });
    LOCK_FOLDER(folder);
    // Everything of the test, the target's folder and the copies' alike.
    const FolderFaultFor syncsNothing(m_scratch.path(), answer);
    if (!syncsNothing.inForce())
        QSKIP("the syncs of a folder cannot be made to fail here");

    QVERIFY(replace(path, bytesOf(flushedSize, 'b')).saved);

    QCOMPARE(contentsOfFile(path), bytesOf(flushedSize, 'b'));
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_copies), QStringList());
}

// A new file to be renamed over the target whose bytes, or after the rename whose new name, the
// disk fails to keep: after a power cut the target could be empty, or the earlier file could stand
// there again, so the save is not reported done. A sync of the bytes that fails keeps the earlier
// file as it was. Only on Linux does a folder hold its names apart, to be synced.
void TstFileReplacement::unsyncedReplacementFailsTheSave_data()
{
    QTest::addColumn<FolderFault>("fault");
    QTest::addColumn<bool>("earlierKept");

    QTest::newRow("the new file's bytes") << FolderFault::FilesUnsynced << true;
    if (foldersHoldNames)
        QTest::newRow("the new name") << FolderFault::NamesUnsynced << false;
}

void TstFileReplacement::unsyncedReplacementFailsTheSave()
{
    QFETCH(FolderFault, fault);
    QFETCH(bool, earlierKept);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(writeFile(path, bytesOf(earlierSize, 'a')));
    const FolderFaultFor unsynced(folder, fault);
    if (!unsynced.inForce())
        QSKIP("the syncs of a folder cannot be made to fail here");

    QVERIFY(!replace(path, bytesOf(flushedSize, 'b')).saved);

    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    if (earlierKept)
        QCOMPARE(contentsOfFile(path), bytesOf(earlierSize, 'a'));
}

// The client ended at its first write to the earlier file in place, as an operator ends one that
// hangs on a stalled share: the file is empty, and its earlier bytes are in the copies' folder,
// there under the file's own name since before the file was touched. The save runs in this
// program started again as a child, which the fault ends; it shares the record of the calls.
void TstFileReplacement::saveEndedMidwayKeepsEarlierBytes()
{
    const QString childTarget = qEnvironmentVariable(endedSaveTarget);
    if (!childTarget.isEmpty()) {
        saveUntilEnded(childTarget);
        return;
    }
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    const QByteArray earlier = bytesOf(earlierSize, 'a');
    QVERIFY(writeFile(path, earlier));
    const auto cleanUp = qScopeGuard([this, &folder] {
        setFolderTakesNewFiles(folder, true);
        for (const QString &left : entriesOf(m_copies))
            QFile::remove(QDir(m_copies).filePath(left));
    });
    LOCK_FOLDER(folder);
    const FileCallRecord record(path, m_copies);
    QVERIFY(record.inForce());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(endedSaveTarget, path);
    environment.insert(endedSaveData, m_data);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("saveEndedMidwayKeepsEarlierBytes")});
    if (!child.waitForFinished(childTimeoutMs))
        QFAIL(failureOf(child).toUtf8().constData());
    const QByteArray output = child.readAll();
    if (output.contains(noFaultMark))
        QSKIP("the writes of a file cannot be made to fail here");

    QVERIFY2(output.contains(savingMark) && !output.contains(savedMark), output.constData());
    QCOMPARE(contentsOfFile(path), QByteArray());
    const QStringList copies = entriesOf(m_copies);
    QCOMPARE(copies.size(), 1);
    QVERIFY2(copies.first().startsWith(QStringLiteral("data")), qPrintable(copies.first()));
    QCOMPARE(contentsOfFile(QDir(m_copies).filePath(copies.first())), earlier);
    VERIFY_CALLS(record, copyOnDiskBeforeTargetTouched, copyKept);
}

// In the child: the save over target, with the user's data folder that the parent named, ended by
// the fault at its first write to target.
void TstFileReplacement::saveUntilEnded(const QString &target)
{
    QVERIFY(useUserDataFolder(qEnvironmentVariable(endedSaveData)));
    const WriteFaultFor ending(target, WriteFault::EndsTheProcess);
    if (!ending.inForce()) {
        std::printf("%s\n", noFaultMark);
        return;
    }
    std::printf("%s\n", savingMark);
    std::fflush(stdout);
    replace(target, bytesOf(flushedSize, 'b'));
    std::printf("%s\n", savedMark);
    std::fflush(stdout);
}

QTEST_MAIN(TstFileReplacement)
#include "tst_filereplacement.moc"
