/*
 * Tests the two save buttons of the main window, from the click to the workbook on disk. Each test
 * builds a window through the Window helper, adds live rows by calling the window's row slot
 * directly, and clicks a save button. A DialogAnswerer records every message box and file dialog
 * and answers them, UrlRecorder catches the request to open the saved file, and VERIFY_WORKBOOK
 * reads the result. The scratch folder and the recorder are shared by all test functions.
 * initTestCase must run before any window exists.
 */
#include "filefaults.h"
#include "filepermissions.h"
#include "mainwindow.h"
#include "processsettings.h"
#include "queuedtypes.h"
#include "simmeter.h"
#include "windowtest.h"
#include "windowtesting.h"
#include "workbookcheck.h"

#include <QAction>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace windowtesting;

// Opening a saved file goes to the desktop through here, so the tests see it instead.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to open, in call order. It lives as long as the test object, so a test that
    // fills it must clear it.
    QList<QUrl> opened;

public slots:
    // The slot name must match the "open" string given to setUrlHandler in initTestCase, which
    // finds it by name.
    void open(const QUrl &url) { opened << url; }
};

// The save buttons of both tables, from the button to the workbook on disk, checked by a reader
// that is not ours.
class TstExport : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void liveTableSavesAsText();
    void storedTableSavesTwoColumns();
    void notConnectedDoesNothing();
    void emptyTableShowsNotice();
    void cancelledDialogWritesNothing();
    void unwritableFolderWarnsAndAsksNothing();
    void failedOverwriteNamesTheKeptEarlierFile();
    void answerYesOpensTheFile();
    void rowsAddedWhileDialogIsOpenAreLeftOut();

private:
    // The name may hold subfolders, as the unwritable-folder test uses to point into a folder that
    // does not exist.
    QString pathFor(const QString &name) const { return scratch.filePath(name); }

    // One folder for the whole run. Files saved by earlier test functions stay in it, which is why
    // cancelledDialogWritesNothing compares against a listing taken first.
    QTemporaryDir scratch;
    UrlRecorder desktop;
};

namespace {

// The header row of a live-table workbook, one entry per cell of the rows the tests expect.
const QStringList liveHeaders{"Number", "Time", "Mode", "Range", "Resistance value"};
// The column settings VERIFY_WORKBOOK expects each workbook to carry: two entries for the live
// table, one for the stored table.
const QStringList liveColumnElements{"2..2 width 20 custom 1", "5..5 width 20 custom 1"};
const QStringList storedColumnElements{"2..2 width 20 custom 1"};

struct Window
{
    // Connected and stopped: the save buttons work, and no poll adds rows behind the test.
    Window()
    {
        deliverLanguageChange();
        part<QPushButton>(window, "readbackBtn")->click();
        part<QPushButton>(window, "pushButton")->click();
        // Lets queued events from the two clicks run before the tables are cleared.
        QTest::qWait(50);
        // After this both tables are empty, which emptyTableShowsNotice relies on and which keeps
        // live row numbers starting at 1.
        part<QAction>(window, "clearAct")->trigger();
    }
    void addLiveRow(const QString &range, const QString &value)
    {
        // Called by name with three one-element lists (mode, range, value). Each call adds one
        // live row, numbered in order, with mode "Auto".
        QMetaObject::invokeMethod(&window, "handleRealTimeFinish", Q_ARG(QStringList, {"Auto"}),
                                  Q_ARG(QStringList, {range}), Q_ARG(QStringList, {value}));
    }
    void saveLive() { part<QPushButton>(window, "saveRealBtn")->click(); }
    void saveStored() { part<QPushButton>(window, "saveBackBtn")->click(); }

    MainWindow window;
};

// The time stamp of a live row, which the window takes from the clock.
QString timeOfRow(MainWindow &window, int row)
{
    // Read back from the model because the clock's value cannot be predicted. Row 0 holds number
    // "1".
    return model(window, "tableView")->index(row, 1).data().toString();
}

} // namespace

void TstExport::initTestCase()
{
    registerQueuedTypes();
    QVERIFY(scratch.isValid());
    QVERIFY(holdToFilePermissions());
    // Where an overwrite in place keeps the earlier file's copy: set before any window's threads
    // start, which read the environment.
    QVERIFY(useUserDataFolder(pathFor(QStringLiteral("user data"))));
    // Every file: URL passed to QDesktopServices::openUrl goes to desktop.open, so no real
    // application starts. cleanupTestCase undoes this.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
}

void TstExport::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TstExport::liveTableSavesAsText()
{
    Window meter;
    meter.addLiveRow(QString::fromUtf8("1kΩ"), QString::fromUtf8("12.35mΩ"));
    // An empty range is kept as an empty cell in the workbook.
    meter.addLiveRow(QString(), QString::fromUtf8("0.000μΩ"));
    meter.addLiveRow(QString::fromUtf8("100kΩ"), QStringLiteral("OL"));
    // Chinese characters and spaces in the name check that the path passes unchanged through the
    // dialog and the writer.
    const QString path = pathFor(QString::fromUtf8("测量 数据 1.xlsx"));
    // Answers message boxes with "No" and the file dialog with path.
    DialogAnswerer answerer(QStringLiteral("No"), path);
    meter.saveLive();

    QCOMPARE(answerer.fileDialogs.size(), 1);
    QCOMPARE(answerer.fileDialogs[0].title, QString::fromUtf8("保存Excel文件"));
    // The proposed name is "data_" followed by eight digits, an underscore and six digits.
    QVERIFY2(QRegularExpression("^data_\\d{8}_\\d{6}$").match(answerer.fileDialogs[0].text).hasMatch(),
             qPrintable(answerer.fileDialogs[0].text));
    QCOMPARE(answerer.fileDialogs[0].buttons, QStringList{"Excel file(*.xlsx)"});
    QCOMPARE(answerer.fileDialogs[0].parent, nullptr);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].title, QStringLiteral("Open file"));
    QCOMPARE(answerer.shown[0].text, QStringLiteral("Do you want to open the saved file now?"));
    QStringList buttons = answerer.shown[0].buttons;
    // Sorted so the check does not depend on the order the box reports its buttons in.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"No", "Yes"}));
    QCOMPARE(answerer.shown[0].defaultButton, QStringLiteral("Yes"));
    QCOMPARE(answerer.shown[0].icon, QMessageBox::NoIcon);
    QCOMPARE(answerer.shown[0].parent, nullptr);
    // "No" was the answer, so nothing may be opened.
    QVERIFY(desktop.opened.isEmpty());

    // Row numbers follow insertion order, and timestamps come from the window's own table.
    const ExpectedWorkbook expected{
        {liveHeaders,
         {"1", timeOfRow(meter.window, 0), "Auto", QString::fromUtf8("1kΩ"), QString::fromUtf8("12.35mΩ")},
         {"2", timeOfRow(meter.window, 1), "Auto", "", QString::fromUtf8("0.000μΩ")},
         {"3", timeOfRow(meter.window, 2), "Auto", QString::fromUtf8("100kΩ"), "OL"}},
        liveColumnElements,
        QString()};
    VERIFY_WORKBOOK(path, expected);
}

void TstExport::storedTableSavesTwoColumns()
{
    // Set before the window is made, so the readback below finds these two records.
    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}, {0xF8, 0x2A, 0x13, 0x00}});
    Window meter;
    part<QPushButton>(meter.window, "readbackBtn")->click();
    // QTRY_COMPARE polls, because the read-back rows arrive asynchronously.
    QTRY_COMPARE(model(meter.window, "backTableView")->rowCount(), 2);
    const QString path = pathFor(QStringLiteral("stored.xlsx"));
    DialogAnswerer answerer(QStringLiteral("No"), path);
    meter.saveStored();

    const ExpectedWorkbook expected{
        {{"Number", "Resistance value"}, {"1", QString::fromUtf8("1.0Ω")}, {"2", "OL"}}, storedColumnElements, QString()};
    VERIFY_WORKBOOK(path, expected);
}

void TstExport::notConnectedDoesNothing()
{
    // Made without the Window helper, so it is never connected. A row exists, yet neither button
    // may ask or write anything.
    MainWindow window;
    deliverLanguageChange();
    QMetaObject::invokeMethod(&window, "handleRealTimeFinish", Q_ARG(QStringList, {"Auto"}),
                              Q_ARG(QStringList, {"1Ω"}), Q_ARG(QStringList, {"1.000Ω"}));
    DialogAnswerer answerer(QStringLiteral("No"), pathFor(QStringLiteral("never.xlsx")));
    part<QPushButton>(window, "saveRealBtn")->click();
    part<QPushButton>(window, "saveBackBtn")->click();
    // Gives any queued dialog a chance to appear before the checks.
    QTest::qWait(50);

    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(answerer.fileDialogs.isEmpty());
    QVERIFY(!QFile::exists(pathFor(QStringLiteral("never.xlsx"))));
}

void TstExport::emptyTableShowsNotice()
{
    Window meter;
    DialogAnswerer answerer(QStringLiteral("No"), pathFor(QStringLiteral("empty.xlsx")));
    meter.saveLive();
    meter.saveStored();

    // One notice per button, and no file dialog before either.
    QCOMPARE(answerer.shown.size(), 2);
    for (const auto &notice : answerer.shown) {
        QCOMPARE(notice.title, QStringLiteral("Note"));
        QCOMPARE(notice.text, QStringLiteral("No data!"));
    }
    QVERIFY(answerer.fileDialogs.isEmpty());
    QVERIFY(!QFile::exists(pathFor(QStringLiteral("empty.xlsx"))));
}

void TstExport::cancelledDialogWritesNothing()
{
    Window meter;
    meter.addLiveRow(QStringLiteral("1Ω"), QStringLiteral("1.000Ω"));
    const QStringList before = QDir(scratch.path()).entryList(QDir::Files);
    // Given no path, the file dialog is answered as cancelled. The file dialog still appears, but
    // no box follows and no file is written.
    DialogAnswerer answerer(QStringLiteral("No"));
    meter.saveLive();

    QCOMPARE(answerer.fileDialogs.size(), 1);
    QVERIFY(answerer.shown.isEmpty());
    QCOMPARE(QDir(scratch.path()).entryList(QDir::Files), before);
}

void TstExport::unwritableFolderWarnsAndAsksNothing()
{
    Window meter;
    meter.addLiveRow(QStringLiteral("1Ω"), QStringLiteral("1.000Ω"));
    // A folder that takes no files, whoever runs the test.
    const QString path = pathFor(QStringLiteral("no such folder/meter data.xlsx"));
    // "Yes" is the answer, but the save fails, so neither the open question nor an open may
    // follow.
    DialogAnswerer answerer(QStringLiteral("Yes"), path);
    meter.saveLive();

    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].title, QStringLiteral("Error"));
    // The path appears with native separators, which are backslashes on Windows.
    QCOMPARE(answerer.shown[0].text, QStringLiteral("The file could not be saved: %1").arg(QDir::toNativeSeparators(path)));
    QVERIFY(!QFile::exists(path));
    QVERIFY(desktop.opened.isEmpty());
}

// A folder that takes no new files, on a share that is lost while the workbook is written over
// the earlier one: the warning says where the earlier file's bytes are kept.
void TstExport::failedOverwriteNamesTheKeptEarlierFile()
{
    Window meter;
    meter.addLiveRow(QStringLiteral("1Ω"), QStringLiteral("1.000Ω"));
    const QString folder = pathFor(QStringLiteral("share"));
    // The copies' folder is the user data folder set in initTestCase, plus "meterclient".
    const QString copies = pathFor(QStringLiteral("user data/meterclient"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("meter data.xlsx"));
    {
        // Closed at the end of the block, before the folder is locked and the save runs.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        QVERIFY(earlier.write("the earlier workbook") > 0);
    }
    // Declared before the lock, so the folder takes files again on every exit, including QVERIFY
    // failures and QSKIP.
    const auto restore = qScopeGuard([&] { setFolderTakesNewFiles(folder, true); });
    QVERIFY(setFolderTakesNewFiles(folder, false));
    const WriteFaultFor lostShare(path, WriteFault::LostShare);
    if (!lostShare.inForce())
        QSKIP("the writes of a file cannot be made to fail here");
    DialogAnswerer answerer(QStringLiteral("Yes"), path);
    meter.saveLive();

    const QStringList kept = QDir(copies).entryList(QDir::Files);
    // Exactly one copy: the save keeps the earlier bytes once.
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QDir(copies).filePath(kept.first());
    QFile keptFile(keptPath);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), QByteArray("the earlier workbook"));
    // The file dialog's question whether to replace the file, then the warning.
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown[1].title, QStringLiteral("Error"));
    QCOMPARE(answerer.shown[1].text, QStringLiteral("The file could not be saved: %1\nThe earlier file was kept as: %2")
                                         .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(keptPath)));
    QVERIFY(desktop.opened.isEmpty());
}

void TstExport::answerYesOpensTheFile()
{
    Window meter;
    meter.addLiveRow(QStringLiteral("1Ω"), QStringLiteral("1.000Ω"));
    const QString path = pathFor(QStringLiteral("open me.xlsx"));
    DialogAnswerer answerer(QStringLiteral("Yes"), path);
    meter.saveLive();

    // The one URL is the saved file's local URL. It is cleared afterwards because the recorder
    // outlives this test function.
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    desktop.opened.clear();
}

void TstExport::rowsAddedWhileDialogIsOpenAreLeftOut()
{
    Window meter;
    meter.addLiveRow(QStringLiteral("1Ω"), QStringLiteral("1.000Ω"));
    const QString path = pathFor(QStringLiteral("snapshot.xlsx"));
    DialogAnswerer answerer(QStringLiteral("No"), path);
    // Runs while the file dialog is open, adding a second row. The table then has two rows, but
    // the workbook must hold only the row present at the click.
    answerer.beforeFileChosen = [&meter] { meter.addLiveRow(QStringLiteral("1Ω"), QStringLiteral("2.000Ω")); };
    meter.saveLive();

    QCOMPARE(model(meter.window, "tableView")->rowCount(), 2);
    const ExpectedWorkbook expected{
        {liveHeaders, {"1", timeOfRow(meter.window, 0), "Auto", QStringLiteral("1Ω"), QStringLiteral("1.000Ω")}},
        liveColumnElements,
        QString()};
    VERIFY_WORKBOOK(path, expected);
}

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT classes are declared in
// this file.
QTEST_MAIN(TstExport)
#include "tst_export.moc"
