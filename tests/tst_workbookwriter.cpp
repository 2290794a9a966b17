#include "filefaults.h"
#include "filepermissions.h"
#include "narrowpath.h"
#include "processsettings.h"
#include "workbookcheck.h"
#include "workbookwriter.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>

// Every saved workbook is checked by check_workbooks.py, with Debian's openpyxl and with the
// archive's own XML, so that what is checked is what another program finds in the file.
class TstWorkbookWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snapshotCopiesDisplayTexts();
    void savesCellsAsCentredText_data();
    void savesCellsAsCentredText();
    void savesUnderAnyFileName_data();
    void savesUnderAnyFileName();
    void savesWhateverTheFoldersAreCalled_data();
    void savesWhateverTheFoldersAreCalled();
    void narrowPathReachesTheSameFile_data();
    void narrowPathReachesTheSameFile();
    void unwritableFolderLeavesNothing_data();
    void unwritableFolderLeavesNothing();
    void replacesEarlierFile_data();
    void replacesEarlierFile();
    void failedSaveKeepsEarlierFile_data();
    void failedSaveKeepsEarlierFile();
    void failedOverwriteInPlaceKeepsEarlierBytes_data();
    void failedOverwriteInPlaceKeepsEarlierBytes();
    void uncopiedEarlierFileIsLeftAsItWas_data();
    void uncopiedEarlierFileIsLeftAsItWas();
    void overwritesInPlaceWhereTheDiskSyncsNothing();
    void saveEndedMidwayKeepsEarlierBytes();
    void sameFileUnderDecimalCommaLocale();
    void otherThreadsKeepTheirLocaleDuringSave();

private:
    QString newFolder();
    void saveUntilEnded(const QString &target);

    QTemporaryDir m_scratch;
    QString m_processTemp;
};

enum class Obstacle { MissingFolder, FolderIsFile, ReadOnlyFolder };
enum class Failure { TooLongText, TooManyRows, ReadOnlyFolderAndFile };
// What keeps the copy of the earlier workbook from being whole, under its name and on the disk.
enum class CopyFault {
    TemporaryFolderFull,
    CopyGivenNoName,
    CopyNotSynced,
    CopyNameNotSynced,
    EarlierFileLostAsTheCopyStarts,
    EarlierFileLostMidway,
};

Q_DECLARE_METATYPE(TableSnapshot)
Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(WriteFault)
Q_DECLARE_METATYPE(CopyFault)

namespace {

constexpr char decimalCommaLocale[] = "de_DE.UTF-8";
// The longest text a cell holds, and the rows of a sheet.
constexpr int cellTextLimit = 32767;
constexpr int sheetRowLimit = 1048576;
const QVector<int> liveWideColumns{1, 4};
const QVector<int> storedWideColumns{1};
// The column elements that they give: 20 characters wide, as the sheet stores it.
const QStringList liveColumnElements{"2..2 width 20 custom 1", "5..5 width 20 custom 1"};
const QStringList storedColumnElements{"2..2 width 20 custom 1"};

const QStringList liveHeaders{"序号", "时间", "模式", "量程", "电阻值"};

// What the test program, run again as a child, saves over and into which temporary folder, and
// what it prints before and after the save, or instead of it.
constexpr char endedSaveTarget[] = "METER_TEST_ENDED_SAVE_TARGET";
constexpr char endedSaveTemp[] = "METER_TEST_ENDED_SAVE_TEMP";
constexpr char savingMark[] = "child: saving";
constexpr char savedMark[] = "child: the save returned";
constexpr char noFaultMark[] = "child: no write fault here";
constexpr int childTimeoutMs = 60000;

QStringList liveRow(int number, const QString &range, const QString &value)
{
    return {QString::number(number), QStringLiteral("2024-01-31 15:45:%1").arg(number, 2, 10, QLatin1Char('0')),
            QStringLiteral("自动"), range, value};
}

TableSnapshot liveTable()
{
    return {liveHeaders,
            {liveRow(1, "10Ω", "9.876Ω"), liveRow(2, "", "0.123Ω"), liveRow(3, "100kΩ", "OL")}};
}

TableSnapshot liveTableOf(int rows)
{
    TableSnapshot table{liveHeaders, {}};
    for (int row = 0; row < rows; ++row)
        table.rows.append(liveRow(row + 1, "100μΩ", "95.31μΩ"));
    return table;
}

TableSnapshot storedTable()
{
    return {{"序号", "电阻值"}, {{"1", "1.0000Ω"}, {"2", "OL"}}};
}

// The workbook of table: its headers, then its rows.
ExpectedWorkbook workbookOf(const TableSnapshot &table, const QStringList &columnElements)
{
    ExpectedWorkbook expected{{table.headers}, columnElements, QString()};
    for (const QStringList &row : table.rows)
        expected.rows.append(row);
    return expected;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether this user still creates files in folder, as root does in a read-only one.
bool createsFilesIn(const QString &folder)
{
    QFile probe(QDir(folder).filePath("probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.remove();
    return true;
}

QByteArray contentsOfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray printed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Puts a locale in force for the whole process until the end of the scope.
class ProcessLocale
{
public:
    explicit ProcessLocale(const char *name)
        : m_before(std::setlocale(LC_ALL, nullptr))
        , m_inForce(std::setlocale(LC_ALL, name) != nullptr)
    {
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, m_before.constData()); }
    ProcessLocale(const ProcessLocale &) = delete;
    ProcessLocale &operator=(const ProcessLocale &) = delete;

    bool inForce() const { return m_inForce; }

private:
    QByteArray m_before;
    bool m_inForce;
};

} // namespace

void TstWorkbookWriter::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY(holdToFilePermissions());
    // Under Wine each Windows run asks for its code page through the locale it sets: that code
    // page must be the one in force.
    const QByteArray codePage = qgetenv("METER_CODE_PAGE");
    if (!codePage.isEmpty())
        QCOMPARE(QString::number(ansiCodePage()), QString::fromLatin1(codePage));
    // Scratch files of the save go to the process's temporary folder; pointing it into the
    // scratch folder lets the tests see whether any are left behind. Its name is not ASCII, as
    // on a Windows PC whose user has a Chinese name.
    m_processTemp = m_scratch.filePath(QStringLiteral("临时"));
    QVERIFY(QDir().mkpath(m_processTemp));
    QVERIFY(useTempFolder(m_processTemp));
    QCOMPARE(QDir::tempPath(), m_processTemp);
}

QString TstWorkbookWriter::newFolder()
{
    const QString folder = m_scratch.filePath(QStringLiteral("case%1").arg(entriesOf(m_scratch.path()).size()));
    return QDir().mkpath(folder) ? folder : QString();
}

void TstWorkbookWriter::snapshotCopiesDisplayTexts()
{
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({"序号", "量程", "电阻值"});
    model.appendRow({new QStandardItem("1"), new QStandardItem("10Ω"), new QStandardItem("OL")});
    model.insertRow(1);
    model.setItem(1, 0, new QStandardItem("2"));
    model.setItem(1, 2, new QStandardItem("1.234Ω"));

    const TableSnapshot table = snapshotOf(model);
    model.appendRow({new QStandardItem("3"), new QStandardItem("1Ω"), new QStandardItem("0.5Ω")});
    model.item(0, 2)->setText("9.9Ω");

    QCOMPARE(table.headers, QStringList({"序号", "量程", "电阻值"}));
    QCOMPARE(table.rows.size(), 2);
    QCOMPARE(table.rows.at(0), QStringList({"1", "10Ω", "OL"}));
    QCOMPARE(table.rows.at(1), QStringList({"2", "", "1.234Ω"}));
}

// The headers, then the rows, every cell a centred text cell, and only the given columns wide.
void TstWorkbookWriter::savesCellsAsCentredText_data()
{
    QTest::addColumn<TableSnapshot>("table");
    QTest::addColumn<QVector<int>>("wideColumns");
    QTest::addColumn<QStringList>("columnElements");

    QTest::newRow("live table with an overload and an empty range, B and E wide")
        << liveTable() << liveWideColumns << liveColumnElements;
    QTest::newRow("stored table, B wide") << storedTable() << storedWideColumns << storedColumnElements;
}

void TstWorkbookWriter::savesCellsAsCentredText()
{
    QFETCH(TableSnapshot, table);
    QFETCH(QVector<int>, wideColumns);
    QFETCH(QStringList, columnElements);
    const QString path = QDir(newFolder()).filePath("table.xlsx");

    QVERIFY(saveWorkbook(table, path, wideColumns).saved);

    VERIFY_WORKBOOK(path, workbookOf(table, columnElements));
}

void TstWorkbookWriter::savesUnderAnyFileName_data()
{
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("Chinese characters and blanks") << "测量 数据" << "电阻 读数 一月.xlsx";
    QTest::newRow("proposed name without extension") << "" << "data_20240131_154502";
    QTest::newRow("quotes, ampersand and percent") << "it's 100%" << "'a' & 'b' %s.xlsx";
}

void TstWorkbookWriter::savesUnderAnyFileName()
{
    QFETCH(QString, subfolder);
    QFETCH(QString, fileName);
    const QString folder = QDir(newFolder()).filePath(subfolder);
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(fileName);

    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns).saved);

    QCOMPARE(entriesOf(folder), QStringList{fileName});
    VERIFY_WORKBOOK(path, workbookOf(storedTable(), storedColumnElements));
}

// The temporary folder and the target's folder both named so: on Windows in code page 936 the
// Polish and Korean names, in 1252 all three, are outside the code page of the C runtime's narrow
// calls, through which the workbook is built, unless the process runs in UTF-8.
void TstWorkbookWriter::savesWhateverTheFoldersAreCalled_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("Polish") << QStringLiteral("Łódź");
    QTest::newRow("Korean") << QStringLiteral("한글");
    QTest::newRow("Chinese") << QStringLiteral("数据");
}

void TstWorkbookWriter::savesWhateverTheFoldersAreCalled()
{
    QFETCH(QString, name);
    const QString folder = newFolder();
    const QString temp = QDir(folder).filePath("temp/" + name);
    const QString target = QDir(folder).filePath(name);
    QVERIFY(QDir().mkpath(temp));
    QVERIFY(QDir().mkpath(target));
    const QString current = QDir::currentPath();
    const auto restore = qScopeGuard([this, current] {
        useTempFolder(m_processTemp);
        QDir::setCurrent(current);
    });
    QVERIFY(useTempFolder(temp));
    // Left to find a folder for its temporary files, libxlsxwriter would try TMP, TEMP and then
    // the current folder: here one that takes no files, whoever runs the test.
    QVERIFY(QDir::setCurrent(QStringLiteral("/proc")));
    const QString path = QDir(target).filePath(name + ".xlsx");

    QVERIFY(saveWorkbook(liveTable(), path, liveWideColumns).saved);

    QCOMPARE(entriesOf(target), QStringList{name + ".xlsx"});
    QCOMPARE(entriesOf(temp), QStringList());
    VERIFY_WORKBOOK(path, workbookOf(liveTable(), liveColumnElements));
}

// The C runtime opens the file under the path that narrowPath gives: where the toolkit's local
// encoding keeps the name, in that encoding, as it stands.
void TstWorkbookWriter::narrowPathReachesTheSameFile_data()
{
    savesWhateverTheFoldersAreCalled_data();
    QTest::newRow("ASCII") << QStringLiteral("data");
}

void TstWorkbookWriter::narrowPathReachesTheSameFile()
{
    QFETCH(QString, name);
    const QString folder = QDir(newFolder()).filePath(name);
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(name + ".txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(name.toUtf8()) > 0);
    file.close();

    const QByteArray narrow = narrowPath(path);
    QVERIFY(!narrow.isEmpty());
    FILE *opened = std::fopen(narrow.constData(), "rb");
    QVERIFY2(opened, narrow.constData());
    char contents[64] = {};
    const size_t read = std::fread(contents, 1, sizeof contents - 1, opened);
    std::fclose(opened);
    QCOMPARE(QString::fromUtf8(contents, int(read)), name);
    const QString native = QDir::toNativeSeparators(path);
    if (QFile::decodeName(QFile::encodeName(native)) == native)
        QCOMPARE(narrow, QFile::encodeName(native));
}

void TstWorkbookWriter::unwritableFolderLeavesNothing_data()
{
    QTest::addColumn<Obstacle>("obstacle");

    QTest::newRow("missing folder") << Obstacle::MissingFolder;
    QTest::newRow("folder is a file") << Obstacle::FolderIsFile;
    QTest::newRow("read-only folder") << Obstacle::ReadOnlyFolder;
}

void TstWorkbookWriter::unwritableFolderLeavesNothing()
{
    QFETCH(Obstacle, obstacle);
    const QString parent = newFolder();
    const QString folder = QDir(parent).filePath("target");
    switch (obstacle) {
    case Obstacle::MissingFolder:
        break;
    case Obstacle::FolderIsFile: {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Obstacle::ReadOnlyFolder:
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(setFolderTakesNewFiles(folder, false));
        if (createsFilesIn(folder))
            QSKIP("this user writes into read-only folders");
        break;
    }
    const QStringList before = entriesOf(parent);

    QVERIFY(!saveWorkbook(liveTable(), QDir(folder).filePath("data.xlsx"), liveWideColumns).saved);

    QCOMPARE(entriesOf(parent), before);
    QVERIFY(!QFileInfo(folder).isDir() || entriesOf(folder).isEmpty());
    QCOMPARE(entriesOf(m_processTemp), QStringList());
}

// Shared folders often let the operator overwrite a file but not create one beside it. A smaller
// workbook over a larger one leaves nothing of the larger behind.
void TstWorkbookWriter::replacesEarlierFile_data()
{
    QTest::addColumn<bool>("folderTakesNewFiles");
    QTest::addColumn<TableSnapshot>("earlier");
    QTest::addColumn<TableSnapshot>("table");

    QTest::newRow("writable folder, larger workbook") << true << storedTable() << liveTable();
    QTest::newRow("writable folder, smaller workbook") << true << liveTableOf(2000) << liveTable();
    QTest::newRow("folder that takes no new files, larger workbook") << false << storedTable() << liveTable();
    QTest::newRow("folder that takes no new files, smaller workbook") << false << liveTableOf(2000) << liveTable();
}

void TstWorkbookWriter::replacesEarlierFile()
{
    QFETCH(bool, folderTakesNewFiles);
    QFETCH(TableSnapshot, earlier);
    QFETCH(TableSnapshot, table);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(saveWorkbook(earlier, path, liveWideColumns).saved);
    const auto unlock = qScopeGuard([&folder] {
        setFolderTakesNewFiles(folder, true);
    });
    if (!folderTakesNewFiles) {
        QVERIFY(setFolderTakesNewFiles(folder, false));
        if (createsFilesIn(folder))
            QSKIP("this user writes into read-only folders");
    }

    QVERIFY(saveWorkbook(table, path, liveWideColumns).saved);

    VERIFY_WORKBOOK(path, workbookOf(table, liveColumnElements));
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_processTemp), QStringList());
}

void TstWorkbookWriter::failedSaveKeepsEarlierFile_data()
{
    QTest::addColumn<Failure>("failure");

    QTest::newRow("text longer than a cell holds") << Failure::TooLongText;
    QTest::newRow("more rows than a sheet holds") << Failure::TooManyRows;
    QTest::newRow("read-only folder and file") << Failure::ReadOnlyFolderAndFile;
}

void TstWorkbookWriter::failedSaveKeepsEarlierFile()
{
    QFETCH(Failure, failure);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns).saved);
    const QByteArray earlier = contentsOfFile(path);
    QVERIFY(!earlier.isEmpty());

    TableSnapshot table = liveTable();
    // The scratch folder can only be removed again once it is writable.
    const auto unlock = qScopeGuard([&folder] {
        setFolderTakesNewFiles(folder, true);
    });
    switch (failure) {
    case Failure::TooLongText:
        table.rows[1][4] = QString(cellTextLimit + 1, QLatin1Char('9'));
        break;
    case Failure::TooManyRows:
        // One list shared by every row: the rows cost a pointer each.
        table.rows = QVector<QStringList>(sheetRowLimit, QStringList{"1"});
        break;
    case Failure::ReadOnlyFolderAndFile:
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(setFolderTakesNewFiles(folder, false));
        if (createsFilesIn(folder))
            QSKIP("this user writes into read-only folders");
        break;
    }

    QVERIFY(!saveWorkbook(table, path, liveWideColumns).saved);

    QCOMPARE(contentsOfFile(path), earlier);
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_processTemp), QStringList());
}

// A folder that takes no new files, so that the earlier workbook is overwritten in place, on
// storage that fails the writes. A small workbook stays in the file's buffer until the close,
// where its write fails; a large one goes out, and fails, while it is copied. A full disk takes
// the earlier bytes back into the space they had; where it had room beyond them (a quota), the
// failed workbook went past them first. A lost share takes nothing, and the earlier bytes stay in
// a copy in the temporary folder that the outcome names.
void TstWorkbookWriter::failedOverwriteInPlaceKeepsEarlierBytes_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<qint64>("roomBeyond");

    QTest::newRow("full disk, failed at the close") << 20 << WriteFault::FullDisk << qint64(0);
    QTest::newRow("full disk, failed while copying") << 2000 << WriteFault::FullDisk << qint64(0);
    QTest::newRow("quota, failed at the close") << 200 << WriteFault::FullDisk << qint64(1000);
    QTest::newRow("quota, failed while copying") << 2000 << WriteFault::FullDisk << qint64(20000);
    QTest::newRow("lost share, failed at the close") << 20 << WriteFault::LostShare << qint64(0);
    QTest::newRow("lost share, failed while copying") << 2000 << WriteFault::LostShare << qint64(0);
}

void TstWorkbookWriter::failedOverwriteInPlaceKeepsEarlierBytes()
{
    QFETCH(int, rows);
    QFETCH(WriteFault, fault);
    QFETCH(qint64, roomBeyond);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns).saved);
    const QByteArray earlier = contentsOfFile(path);
    QVERIFY(!earlier.isEmpty());
    SaveOutcome outcome;
    const auto cleanUp = qScopeGuard([&folder, &outcome] {
        setFolderTakesNewFiles(folder, true);
        if (!outcome.earlierFileKeptAs.isEmpty())
            QFile::remove(outcome.earlierFileKeptAs);
    });
    QVERIFY(setFolderTakesNewFiles(folder, false));
    if (createsFilesIn(folder))
        QSKIP("this user writes into read-only folders");
    const WriteFaultFor faulty(path, fault, roomBeyond);
    if (!faulty.inForce())
        QSKIP("the writes of a file cannot be made to fail here");

    outcome = saveWorkbook(liveTableOf(rows), path, liveWideColumns);

    QVERIFY(!outcome.saved);
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    if (fault == WriteFault::FullDisk) {
        QCOMPARE(contentsOfFile(path), earlier);
        QCOMPARE(outcome.earlierFileKeptAs, QString());
        QCOMPARE(entriesOf(m_processTemp), QStringList());
    } else {
        QCOMPARE(contentsOfFile(path), QByteArray());
        const QFileInfo kept(outcome.earlierFileKeptAs);
        QCOMPARE(kept.absolutePath(), m_processTemp);
        QCOMPARE(entriesOf(m_processTemp), QStringList{kept.fileName()});
        QCOMPARE(contentsOfFile(kept.filePath()), earlier);
    }
}

// The copy of the earlier workbook fails as the save makes it: the temporary folder fails its
// writes, its name or its syncs to disk, or the earlier workbook's share is lost under the copy's
// reads. The save fails before the workbook is touched, and leaves no copy. Only on Linux does
// the toolkit make a temporary file without a name and give it one afterwards, and only there is
// a folder synced for the names in it; elsewhere a folder that can name no file makes none.
void TstWorkbookWriter::uncopiedEarlierFileIsLeftAsItWas_data()
{
    QTest::addColumn<CopyFault>("fault");

    QTest::newRow("temporary folder full") << CopyFault::TemporaryFolderFull;
    QTest::newRow("copy's bytes not synced to disk") << CopyFault::CopyNotSynced;
    QTest::newRow("earlier workbook's share lost as the copy starts") << CopyFault::EarlierFileLostAsTheCopyStarts;
    QTest::newRow("earlier workbook's share lost midway") << CopyFault::EarlierFileLostMidway;
#ifdef Q_OS_LINUX
    QTest::newRow("copy given no name") << CopyFault::CopyGivenNoName;
    QTest::newRow("copy's name not synced to disk") << CopyFault::CopyNameNotSynced;
#endif
}

void TstWorkbookWriter::uncopiedEarlierFileIsLeftAsItWas()
{
    QFETCH(CopyFault, fault);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns).saved);
    const QByteArray earlier = contentsOfFile(path);
    const auto unlock = qScopeGuard([&folder] { setFolderTakesNewFiles(folder, true); });
    QVERIFY(setFolderTakesNewFiles(folder, false));
    if (createsFilesIn(folder))
        QSKIP("this user writes into read-only folders");
    std::optional<FolderFaultFor> folderFault;
    std::optional<ReadFaultFor> readFault;
    switch (fault) {
    case CopyFault::TemporaryFolderFull:
        folderFault.emplace(m_processTemp, FolderFault::Full, path);
        break;
    case CopyFault::CopyGivenNoName:
        folderFault.emplace(m_processTemp, FolderFault::GivesNoName, path);
        break;
    case CopyFault::CopyNotSynced:
        folderFault.emplace(m_processTemp, FolderFault::FilesUnsynced, path);
        break;
    case CopyFault::CopyNameNotSynced:
        folderFault.emplace(m_processTemp, FolderFault::NamesUnsynced, path);
        break;
    case CopyFault::EarlierFileLostAsTheCopyStarts:
        readFault.emplace(path, 0);
        break;
    case CopyFault::EarlierFileLostMidway:
        readFault.emplace(path, earlier.size() / 2);
        break;
    }
    if (!(folderFault ? folderFault->inForce() : readFault->inForce()))
        QSKIP("the files of this test cannot be made to fail here");

    const SaveOutcome outcome = saveWorkbook(liveTableOf(20), path, liveWideColumns);

    QVERIFY(!outcome.saved);
    QCOMPARE(outcome.earlierFileKeptAs, QString());
    // The share back, so that the workbook can be read.
    readFault.reset();
    QCOMPARE(contentsOfFile(path), earlier);
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_processTemp), QStringList());
}

// A file system that syncs nothing, as some do, answers so rather than fail: the overwrite in
// place goes through, and leaves no copy.
void TstWorkbookWriter::overwritesInPlaceWhereTheDiskSyncsNothing()
{
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns).saved);
    const auto unlock = qScopeGuard([&folder] { setFolderTakesNewFiles(folder, true); });
    QVERIFY(setFolderTakesNewFiles(folder, false));
    if (createsFilesIn(folder))
        QSKIP("this user writes into read-only folders");
    const FolderFaultFor syncsNothing(m_processTemp, FolderFault::SyncsNothing, path);
    if (!syncsNothing.inForce())
        QSKIP("the syncs of a folder cannot be made to fail here");

    QVERIFY(saveWorkbook(liveTable(), path, liveWideColumns).saved);

    VERIFY_WORKBOOK(path, workbookOf(liveTable(), liveColumnElements));
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_processTemp), QStringList());
}

// The client ended at its first write to the earlier workbook in place, as an operator ends one
// that hangs on a stalled share: the workbook is empty, and its earlier bytes are in the
// temporary folder under a name. The save runs in this program started again as a child, which
// the fault ends.
void TstWorkbookWriter::saveEndedMidwayKeepsEarlierBytes()
{
    const QString childTarget = qEnvironmentVariable(endedSaveTarget);
    if (!childTarget.isEmpty()) {
        saveUntilEnded(childTarget);
        return;
    }
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns).saved);
    const QByteArray earlier = contentsOfFile(path);
    const auto cleanUp = qScopeGuard([this, &folder] {
        setFolderTakesNewFiles(folder, true);
        for (const QFileInfo &left : QDir(m_processTemp).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            left.isDir() ? QDir(left.filePath()).removeRecursively() : QFile::remove(left.filePath());
    });
    QVERIFY(setFolderTakesNewFiles(folder, false));
    if (createsFilesIn(folder))
        QSKIP("this user writes into read-only folders");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(endedSaveTarget, path);
    environment.insert(endedSaveTemp, m_processTemp);
    // The child keeps no workbooks: as it starts it would clear the folder of this program's.
    environment.remove(QStringLiteral("METER_KEPT_WORKBOOKS"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("saveEndedMidwayKeepsEarlierBytes")});
    QVERIFY2(child.waitForFinished(childTimeoutMs), failureOf(child).toUtf8().constData());
    const QByteArray output = child.readAll();
    if (output.contains(noFaultMark))
        QSKIP("the writes of a file cannot be made to fail here");

    QVERIFY2(output.contains(savingMark) && !output.contains(savedMark), output.constData());
    QCOMPARE(contentsOfFile(path), QByteArray());
    QStringList copies;
    for (const QFileInfo &file : QDir(m_processTemp).entryInfoList(QDir::Files)) {
        if (contentsOfFile(file.filePath()) == earlier)
            copies << file.fileName();
    }
    QCOMPARE(copies.size(), 1);
}

// In the child: the save over target, with the temporary folder that the parent named, ended by
// the fault at its first write to target.
void TstWorkbookWriter::saveUntilEnded(const QString &target)
{
    QVERIFY(useTempFolder(qEnvironmentVariable(endedSaveTemp)));
    const WriteFaultFor ending(target, WriteFault::EndsTheProcess);
    if (!ending.inForce()) {
        std::printf("%s\n", noFaultMark);
        return;
    }
    std::printf("%s\n", savingMark);
    std::fflush(stdout);
    saveWorkbook(liveTableOf(20), target, liveWideColumns);
    std::printf("%s\n", savedMark);
    std::fflush(stdout);
}

void TstWorkbookWriter::sameFileUnderDecimalCommaLocale()
{
    const QString folder = newFolder();
    const QString inC = QDir(folder).filePath("c.xlsx");
    const QString inComma = QDir(folder).filePath("comma.xlsx");
    {
        const ProcessLocale c("C");
        QVERIFY(c.inForce());
        QVERIFY(saveWorkbook(liveTable(), inC, liveWideColumns).saved);
    }
    {
        const ProcessLocale comma(decimalCommaLocale);
        if (!comma.inForce())
            QSKIP("no locale de_DE.UTF-8 here");
        QCOMPARE(printed(20.5), QByteArray("20,5"));
        QVERIFY(saveWorkbook(liveTable(), inComma, liveWideColumns).saved);
        QCOMPARE(printed(20.5), QByteArray("20,5"));
    }

    ExpectedWorkbook expected = workbookOf(liveTable(), liveColumnElements);
    expected.sameAs = inC;
    VERIFY_WORKBOOK(inComma, expected);
}

void TstWorkbookWriter::otherThreadsKeepTheirLocaleDuringSave()
{
    const ProcessLocale comma(decimalCommaLocale);
    if (!comma.inForce())
        QSKIP("no locale de_DE.UTF-8 here");
    const TableSnapshot table = liveTableOf(20000);
    const QString path = QDir(newFolder()).filePath("data.xlsx");
    bool saved = false;
    const std::unique_ptr<QThread> saver(QThread::create([&] { saved = saveWorkbook(table, path, liveWideColumns).saved; }));

    saver->start();
    QByteArray printedOtherwise;
    do {
        const QByteArray text = printed(20.5);
        if (text != "20,5")
            printedOtherwise = text;
    } while (!saver->isFinished());
    QVERIFY(saver->wait());

    QVERIFY(saved);
    QCOMPARE(printedOtherwise, QByteArray());
}

QTEST_MAIN(TstWorkbookWriter)
#include "tst_workbookwriter.moc"
