#include "filepermissions.h"
#include "narrowpath.h"
#include "processsettings.h"
#include "savedfiles.h"
#include "workbookcheck.h"
#include "workbookwriter.h"

#include <QDir>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <memory>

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
    void sameFileUnderDecimalCommaLocale();
    void otherThreadsKeepTheirLocaleDuringSave();

private:
    QString newFolder();

    QTemporaryDir m_scratch;
    QString m_processTemp;
    QString m_copies;
};

enum class Obstacle { MissingFolder, FolderIsFile, ReadOnlyFolder };
enum class Failure { TooLongText, TooManyRows, ReadOnlyFolderAndFile };
Q_DECLARE_METATYPE(TableSnapshot)
Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(Failure)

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
    // The copies of earlier workbooks that an overwrite in place keeps on the disk meanwhile.
    const QString data = m_scratch.filePath(QStringLiteral("用户数据"));
    m_copies = QDir(data).filePath(QStringLiteral("meterclient"));
    QVERIFY(useUserDataFolder(data));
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
    QCOMPARE(entriesOf(m_copies), QStringList());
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
