#include "filepermissions.h"
#include "workbookwriter.h"
#include "xlsxreading.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <memory>

// The saved workbooks are read back by read_xlsx.py with Debian's openpyxl and with the archive's
// own XML, so that what is checked is what another program finds in the file.
class TstWorkbookWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snapshotCopiesDisplayTexts();
    void savesCellsAsCentredText_data();
    void savesCellsAsCentredText();
    void widensOnlyGivenColumns_data();
    void widensOnlyGivenColumns();
    void savesUnderAnyFileName_data();
    void savesUnderAnyFileName();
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
    bool m_readerFound = false;
};

enum class Obstacle { MissingFolder, FolderIsFile, ReadOnlyFolder };
enum class Failure { TooLongText, TooManyRows, ReadOnlyFolderAndFile };

Q_DECLARE_METATYPE(TableSnapshot)
Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(Failure)

using namespace xlsxreading;

namespace {

constexpr char decimalCommaLocale[] = "de_DE.UTF-8";
// The longest text a cell holds, and the rows of a sheet.
constexpr int cellTextLimit = 32767;
constexpr int sheetRowLimit = 1048576;
// The width the sheet stores for a wide column.
const QString twentyCharactersWide = QStringLiteral("20");
// The part that holds the time the workbook was made.
const QString creationTimePart = QStringLiteral("docProps/core.xml");

const QVector<int> liveWideColumns{1, 4};
const QVector<int> storedWideColumns{1};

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

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QStringList partsOf(const QJsonObject &book)
{
    QStringList parts;
    const QJsonObject hashes = book.value("parts").toObject();
    for (auto part = hashes.begin(); part != hashes.end(); ++part) {
        if (part.key() != creationTimePart)
            parts.append(part.key() + ' ' + part.value().toString());
    }
    return parts;
}

// The contents of a sheet row, counted from 0.
QStringList rowOf(const QJsonObject &book, int row)
{
    QStringList contents;
    for (const QJsonValue cell : book.value("cells").toArray().at(row).toArray())
        contents.append(contentOf(cell.toObject()));
    return contents;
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
    // Scratch files of the save go to the process's temporary folder; pointing it into the
    // scratch folder lets the tests see whether any are left behind. Its name is not ASCII, as
    // on a Windows PC whose user has a Chinese name.
    m_processTemp = m_scratch.filePath(QStringLiteral("临时"));
    QVERIFY(QDir().mkpath(m_processTemp));
    qputenv("TMPDIR", QFile::encodeName(m_processTemp));
    // The same for Windows, which reads TMP.
    qputenv("TMP", QDir::toNativeSeparators(m_processTemp).toLocal8Bit());

    m_readerFound = readerAvailable();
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

void TstWorkbookWriter::savesCellsAsCentredText_data()
{
    QTest::addColumn<TableSnapshot>("table");
    QTest::addColumn<QVector<int>>("wideColumns");

    QTest::newRow("live table with an overload and an empty range") << liveTable() << liveWideColumns;
    QTest::newRow("stored table") << storedTable() << storedWideColumns;
}

void TstWorkbookWriter::savesCellsAsCentredText()
{
    QFETCH(TableSnapshot, table);
    QFETCH(QVector<int>, wideColumns);
    if (!m_readerFound)
        QSKIP(readerMissing);
    const QString path = QDir(newFolder()).filePath("table.xlsx");

    QVERIFY(saveWorkbook(table, path, wideColumns));

    const QJsonObject book = readBack(path);
    QVERIFY(!book.isEmpty());
    QCOMPARE(book.value("sheets").toArray(), QJsonArray({"Sheet1"}));
    QVERIFY(book.value("sharedStrings").toBool());
    QCOMPARE(book.value("loadError").toString(), QString());
    const QJsonArray cells = book.value("cells").toArray();
    QCOMPARE(cells.size(), table.rows.size() + 1);
    QSet<QString> formats;
    for (int row = 0; row < cells.size(); ++row) {
        QStringList contents;
        for (const QJsonValue cell : cells.at(row).toArray()) {
            contents.append(contentOf(cell.toObject()));
            formats.insert(formatOf(cell.toObject()));
        }
        QCOMPARE(contents, expectedContents(row == 0 ? table.headers : table.rows.at(row - 1)));
    }
    QCOMPARE(formats, QSet<QString>({"center center"}));
}

void TstWorkbookWriter::widensOnlyGivenColumns_data()
{
    QTest::addColumn<TableSnapshot>("table");
    QTest::addColumn<QVector<int>>("wideColumns");
    QTest::addColumn<QStringList>("columns");

    QTest::newRow("live table: B and E")
        << liveTable() << liveWideColumns
        << QStringList{"2..2 width " + twentyCharactersWide + " custom 1", "5..5 width " + twentyCharactersWide + " custom 1"};
    QTest::newRow("stored table: B") << storedTable() << storedWideColumns
                                     << QStringList{"2..2 width " + twentyCharactersWide + " custom 1"};
}

void TstWorkbookWriter::widensOnlyGivenColumns()
{
    QFETCH(TableSnapshot, table);
    QFETCH(QVector<int>, wideColumns);
    QFETCH(QStringList, columns);
    if (!m_readerFound)
        QSKIP(readerMissing);
    const QString path = QDir(newFolder()).filePath("table.xlsx");

    QVERIFY(saveWorkbook(table, path, wideColumns));

    const QJsonObject book = readBack(path);
    QVERIFY(!book.isEmpty());
    QCOMPARE(columnsOf(book), columns);
    QCOMPARE(book.value("loadError").toString(), QString());
}

void TstWorkbookWriter::savesUnderAnyFileName_data()
{
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("Chinese characters and blanks") << "测量 数据" << "电阻 读数 一月.xlsx";
    QTest::newRow("proposed name without extension") << "" << "data_20240131_154502";
    QTest::newRow("quotes, ampersand and percent") << "it's 100%" << "\"a\" & 'b' %s.xlsx";
}

void TstWorkbookWriter::savesUnderAnyFileName()
{
    QFETCH(QString, subfolder);
    QFETCH(QString, fileName);
    if (!m_readerFound)
        QSKIP(readerMissing);
    const QString folder = QDir(newFolder()).filePath(subfolder);
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(fileName);

    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns));

    QCOMPARE(entriesOf(folder), QStringList{fileName});
    QCOMPARE(rowOf(readBack(path), 0), storedTable().headers);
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
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (createsFilesIn(folder))
            QSKIP("this user writes into read-only folders");
        break;
    }
    const QStringList before = entriesOf(parent);

    QVERIFY(!saveWorkbook(liveTable(), QDir(folder).filePath("data.xlsx"), liveWideColumns));

    QCOMPARE(entriesOf(parent), before);
    QVERIFY(!QFileInfo(folder).isDir() || entriesOf(folder).isEmpty());
    QCOMPARE(entriesOf(m_processTemp), QStringList());
}

// Shared folders often let the operator overwrite a file but not create one beside it.
void TstWorkbookWriter::replacesEarlierFile_data()
{
    QTest::addColumn<bool>("folderTakesNewFiles");

    QTest::newRow("writable folder") << true;
    QTest::newRow("folder that takes no new files") << false;
}

void TstWorkbookWriter::replacesEarlierFile()
{
    QFETCH(bool, folderTakesNewFiles);
    if (!m_readerFound)
        QSKIP(readerMissing);
    const QString folder = newFolder();
    const QString path = QDir(folder).filePath("data.xlsx");
    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns));
    const auto unlock = qScopeGuard([&folder] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (!folderTakesNewFiles) {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (createsFilesIn(folder))
            QSKIP("this user writes into read-only folders");
    }

    QVERIFY(saveWorkbook(liveTable(), path, liveWideColumns));

    const QJsonObject book = readBack(path);
    QCOMPARE(book.value("cells").toArray().size(), liveTable().rows.size() + 1);
    QCOMPARE(rowOf(book, 0), liveHeaders);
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
    QVERIFY(saveWorkbook(storedTable(), path, storedWideColumns));
    const QByteArray earlier = contentsOfFile(path);
    QVERIFY(!earlier.isEmpty());

    TableSnapshot table = liveTable();
    // The scratch folder can only be removed again once it is writable.
    const auto unlock = qScopeGuard([&folder] {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (createsFilesIn(folder))
            QSKIP("this user writes into read-only folders");
        break;
    }

    QVERIFY(!saveWorkbook(table, path, liveWideColumns));

    QCOMPARE(contentsOfFile(path), earlier);
    QCOMPARE(entriesOf(folder), QStringList{"data.xlsx"});
    QCOMPARE(entriesOf(m_processTemp), QStringList());
}

void TstWorkbookWriter::sameFileUnderDecimalCommaLocale()
{
    if (!m_readerFound)
        QSKIP(readerMissing);
    const QString folder = newFolder();
    const QString inC = QDir(folder).filePath("c.xlsx");
    const QString inComma = QDir(folder).filePath("comma.xlsx");
    {
        const ProcessLocale c("C");
        QVERIFY(c.inForce());
        QVERIFY(saveWorkbook(liveTable(), inC, liveWideColumns));
    }
    {
        const ProcessLocale comma(decimalCommaLocale);
        if (!comma.inForce())
            QSKIP("the locale de_DE.UTF-8 is not generated");
        QCOMPARE(printed(20.5), QByteArray("20,5"));
        QVERIFY(saveWorkbook(liveTable(), inComma, liveWideColumns));
        QCOMPARE(printed(20.5), QByteArray("20,5"));
    }

    const QJsonObject bookInC = readBack(inC);
    const QJsonObject bookInComma = readBack(inComma);
    QVERIFY(!bookInC.isEmpty());
    QVERIFY(!bookInComma.isEmpty());
    QCOMPARE(columnsOf(bookInComma), columnsOf(bookInC));
    QCOMPARE(bookInComma.value("loadError").toString(), QString());
    const QJsonObject partsInC = bookInC.value("parts").toObject();
    QVERIFY(partsInC.contains("xl/worksheets/sheet1.xml"));
    QVERIFY(partsInC.contains("xl/styles.xml"));
    QCOMPARE(partsOf(bookInComma), partsOf(bookInC));
}

void TstWorkbookWriter::otherThreadsKeepTheirLocaleDuringSave()
{
    const ProcessLocale comma(decimalCommaLocale);
    if (!comma.inForce())
        QSKIP("the locale de_DE.UTF-8 is not generated");
    const TableSnapshot table = liveTableOf(20000);
    const QString path = QDir(newFolder()).filePath("data.xlsx");
    bool saved = false;
    const std::unique_ptr<QThread> saver(QThread::create([&] { saved = saveWorkbook(table, path, liveWideColumns); }));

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
