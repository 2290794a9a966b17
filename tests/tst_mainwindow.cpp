/*
 * Drives a real MainWindow against the simulated meter in simmeter to check what the operator
 * sees: the texts in each language, what clear and close put back, and how the event loop ends.
 * Each test builds its own window and then calls deliverLanguageChange, so the checks see the
 * texts after the change rather than the constructor's Chinese. simmeter::initCalls counts view
 * resets and openCalls counts opens, which shows which actions reset the view. The exit test runs
 * the application loop itself, ends it from a queued call, and then watches what the window's
 * worker threads queue back as the window is destroyed.
 */
#include "mainwindow.h"
#include "queuedtypes.h"
#include "simmeter.h"
#include "windowtest.h"
#include "windowtesting.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QtTest>

#include <memory>

// The window as the operator first meets it: start-up, view reset, the two languages, clear,
// close and exit; only the exit meets the meter, to show what it leaves running.
class TstMainWindow : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsInEnglishAfterTwoResets();
    void viewTexts_data();
    void viewTexts();
    void languageActions_data();
    void languageActions();
    void resetReleasesReplacedModels();
    void clearEmptiesTablesOnly();
    void closeResetsTheView();
    void exitEndsTheLoop_data();
    void exitEndsTheLoop();
};

using namespace windowtesting;

namespace {

// Sees the deletion that each of the window's worker threads queues to this thread as it
// finishes, and notes whether that thread had finished when the call was delivered.
class FinishedThreads : public QObject
{
public:
    // The filter sits on the application object, so it sees events sent to every object in the
    // process, the window's QThread objects included.
    FinishedThreads() { QCoreApplication::instance()->installEventFilter(this); }

    // One entry per queued call seen on a QThread, in arrival order. exitEndsTheLoop expects two
    // entries, both true, after polling and none otherwise.
    QList<bool> finishedWhenSeen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A queued call addressed to a thread object arrives here as QEvent::MetaCall. Its
        // isFinished state is read at the moment of delivery, before the call itself runs.
        if (auto *thread = qobject_cast<QThread *>(watched); thread && event->type() == QEvent::MetaCall)
            finishedWhenSeen << thread->isFinished();
        // Returning false lets the event go on, so the thread still receives the call it was sent.
        return false;
    }
};

// Each row holds one item numbered from 1. This lets a test tell later whether a model was emptied
// or replaced. A count of zero or less adds nothing.
void addRows(QStandardItemModel *model, int rows)
{
    for (int row = 0; row < rows; ++row)
        model->appendRow(new QStandardItem(QString::number(row + 1)));
}

} // namespace

void TstMainWindow::initTestCase()
{
    // Runs once, before the first window of any test function is built.
    registerQueuedTypes();
}

void TstMainWindow::startsInEnglishAfterTwoResets()
{
    MainWindow window;
    // The constructor's reset ran before the English catalogue was installed.
    QCOMPARE(text(window, "connectEdit"), QString::fromUtf8("等待连接···"));
    // One reset so far: the constructor's.
    QCOMPARE(simmeter::initCalls(), 1);

    // The delivered change brings the second reset and with it the English texts. The spin box
    // values are checked only after this reset.
    deliverLanguageChange();
    QCOMPARE(text(window, "connectEdit"), QStringLiteral("Waiting to connect..."));
    QCOMPARE(simmeter::initCalls(), 2);
    QCOMPARE(window.windowTitle(), QStringLiteral("OHX 13"));
    // A reset leaves 500 within 100 to 5000, unlike the form's own 0 within 0 to 99.
    QCOMPARE(part<QSpinBox>(window, "spinBox")->value(), 500);
    QCOMPARE(part<QSpinBox>(window, "spinBox")->minimum(), 100);
    QCOMPARE(part<QSpinBox>(window, "spinBox")->maximum(), 5000);
}

void TstMainWindow::viewTexts_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("liveHeaders");
    QTest::addColumn<QStringList>("storedHeaders");
    QTest::addColumn<QStringList>("actions");

    // The seven fields are in the order shownFields reads them: connectEdit, sampleEdit, modeEdit,
    // backEdit, realEdit, numEdit, numSavedEdit. numEdit and numSavedEdit show the same text.
    QTest::newRow("English") << true
                             << QStringList{"Waiting to connect...", "Sample interval:", "Measurement mode",
                                            "Read local data", "Read real-time data", "Data total", "Data total"}
                             << QStringList{"Number", "Time", "Mode", "Range", "Resistance value"}
                             << QStringList{"Number", "Resistance value"}
                             << QStringList{"clear", "close", "exit", "Chinese", "English", "Language"};
    QTest::newRow("Chinese") << false
                             << QStringList{"等待连接···", "采样间隔：", "测量模式", "读取本地数据", "读取实时数据",
                                            "数据总数", "数据总数"}
                             << QStringList{"序号", "时间", "模式", "量程", "电阻值"}
                             << QStringList{"序号", "电阻值"}
                             << QStringList{"清除", "关闭", "退出", "中文", "英文", "语言"};
}

void TstMainWindow::viewTexts()
{
    QFETCH(bool, english);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, liveHeaders);
    QFETCH(QStringList, storedHeaders);
    QFETCH(QStringList, actions);

    MainWindow window;
    deliverLanguageChange();
    // Chinese takes the ChineseAct trigger plus a second delivered change on top of the start-up
    // one.
    if (!english) {
        part<QAction>(window, "ChineseAct")->trigger();
        deliverLanguageChange();
    }

    const QStringList shownFields{text(window, "connectEdit"), text(window, "sampleEdit"), text(window, "modeEdit"),
                                  text(window, "backEdit"),    text(window, "realEdit"),   text(window, "numEdit"),
                                  text(window, "numSavedEdit")};
    QCOMPARE(shownFields, fields);
    QCOMPARE(headers(window, "tableView"), liveHeaders);
    QCOMPARE(headers(window, "backTableView"), storedHeaders);
    const QStringList shownActions{part<QAction>(window, "clearAct")->text(), part<QAction>(window, "closeAct")->text(),
                                   part<QAction>(window, "exitAct")->text(), part<QAction>(window, "ChineseAct")->text(),
                                   part<QAction>(window, "EnglishAct")->text(),
                                   window.findChild<QMenu *>("menu")->title()};
    QCOMPARE(shownActions, actions);
    QCOMPARE(window.windowTitle(), QStringLiteral("OHX 13"));
    QCOMPARE(part<QSpinBox>(window, "spinBox")->suffix(), QStringLiteral("ms"));
    // Colours and button styles are the same in both languages. startIdleStyle and stopIdleStyle
    // come from windowtesting.
    QCOMPARE(part<QLineEdit>(window, "connectEdit")->styleSheet(), QStringLiteral("color:black;"));
    QCOMPARE(part<QPushButton>(window, "readbackBtn")->styleSheet(), startIdleStyle);
    QCOMPARE(part<QPushButton>(window, "pushButton")->styleSheet(), stopIdleStyle);
}

// Each row: the actions chosen after start-up, whether the last one reset the view, and the
// language that ends up in force.
void TstMainWindow::languageActions_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<bool>("lastResets");
    QTest::addColumn<QString>("connectText");

    QTest::newRow("Chinese from English") << QStringList{"ChineseAct"} << true << QString::fromUtf8("等待连接···");
    QTest::newRow("Chinese twice") << QStringList{"ChineseAct", "ChineseAct"} << false
                                   << QString::fromUtf8("等待连接···");
    QTest::newRow("English from English") << QStringList{"EnglishAct"} << true
                                          << QStringLiteral("Waiting to connect...");
    QTest::newRow("English from Chinese") << QStringList{"ChineseAct", "EnglishAct"} << true
                                          << QStringLiteral("Waiting to connect...");
}

void TstMainWindow::languageActions()
{
    QFETCH(QStringList, choices);
    QFETCH(bool, lastResets);
    QFETCH(QString, connectText);

    MainWindow window;
    deliverLanguageChange();
    // Before each choice the live table gets two rows and the reset count is taken afresh, so the
    // last choice's effect is measured on its own.
    for (const QString &choice : choices) {
        QStandardItemModel *liveTable = model(window, "tableView");
        addRows(liveTable, 2);
        const int resets = simmeter::initCalls();
        part<QAction>(window, choice.toLatin1().constData())->trigger();
        deliverLanguageChange();
        // Comparing addresses picks the list's last element even when the choices are equal
        // strings, so with "Chinese twice" only the second ChineseAct is checked.
        if (&choice == &choices.last()) {
            // A resetting choice adds one init call and swaps in a new, empty live model; a
            // non-resetting one keeps the model and its two rows. For "Chinese twice", the first
            // ChineseAct replaces the model. The second adds two rows to the new model and then
            // resets nothing, so rowCount stays 2.
            QCOMPARE(simmeter::initCalls(), resets + (lastResets ? 1 : 0));
            QCOMPARE(model(window, "tableView") == liveTable, !lastResets);
            QCOMPARE(model(window, "tableView")->rowCount(), lastResets ? 0 : 2);
        }
    }
    QCOMPARE(text(window, "connectEdit"), connectText);
}

void TstMainWindow::resetReleasesReplacedModels()
{
    MainWindow window;
    deliverLanguageChange();
    // QPointer turns null once its model is deleted, which is how the test sees that the replaced
    // models are freed.
    QPointer<QStandardItemModel> liveTable = model(window, "tableView");
    QPointer<QStandardItemModel> storedTable = model(window, "backTableView");

    part<QAction>(window, "closeAct")->trigger();
    QVERIFY(model(window, "tableView") != liveTable);
    // QTRY_VERIFY keeps the event loop turning, so a deletion that was deferred to the loop is
    // also seen.
    QTRY_VERIFY(liveTable.isNull());
    QTRY_VERIFY(storedTable.isNull());
    // Only the two new models remain among the window's descendants, one per table view.
    QCOMPARE(window.findChildren<QStandardItemModel *>().size(), 2);
}

void TstMainWindow::clearEmptiesTablesOnly()
{
    MainWindow window;
    deliverLanguageChange();
    QStandardItemModel *liveTable = model(window, "tableView");
    QStandardItemModel *storedTable = model(window, "backTableView");
    addRows(liveTable, 3);
    addRows(storedTable, 2);
    part<QLineEdit>(window, "modeEdit")->setText(QStringLiteral("Auto"));
    part<QProgressBar>(window, "progressBar")->setValue(100);
    part<QSpinBox>(window, "spinBox")->setValue(1000);
    window.statusBar()->showMessage(QStringLiteral("Receive real-time data"));

    part<QAction>(window, "clearAct")->trigger();

    // Clear keeps both model objects, their columns and their headers. It empties the rows, zeroes
    // both counters and the progress bar, and puts back the mode and connect texts. It leaves the
    // interval and the status message alone, and it resets nothing: initCalls stays at the 2 from
    // start-up.
    QCOMPARE(model(window, "tableView"), liveTable);
    QCOMPARE(model(window, "backTableView"), storedTable);
    QCOMPARE(liveTable->rowCount(), 0);
    QCOMPARE(storedTable->rowCount(), 0);
    QCOMPARE(liveTable->columnCount(), 5);
    QCOMPARE(headers(window, "backTableView"), (QStringList{"Number", "Resistance value"}));
    QCOMPARE(text(window, "numEdit"), QStringLiteral("0"));
    QCOMPARE(text(window, "numSavedEdit"), QStringLiteral("0"));
    QCOMPARE(text(window, "modeEdit"), QStringLiteral("Measurement mode"));
    QCOMPARE(part<QProgressBar>(window, "progressBar")->value(), 0);
    QCOMPARE(text(window, "connectEdit"), QStringLiteral("Waiting to connect..."));
    QCOMPARE(part<QSpinBox>(window, "spinBox")->value(), 1000);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Receive real-time data"));
    QCOMPARE(simmeter::initCalls(), 2);
}

void TstMainWindow::closeResetsTheView()
{
    MainWindow window;
    deliverLanguageChange();
    addRows(model(window, "tableView"), 3);
    part<QLineEdit>(window, "numEdit")->setText(QStringLiteral("3"));
    part<QSpinBox>(window, "spinBox")->setValue(1000);
    part<QProgressBar>(window, "progressBar")->setValue(100);
    window.statusBar()->showMessage(QStringLiteral("stop"));

    part<QAction>(window, "closeAct")->trigger();

    // Close is a full reset: a third init call, an empty live table and placeholder texts. The
    // interval goes back to 500, the status message is cleared, and every header section is sized
    // to its contents. openCalls staying 0 shows that no open reached the meter.
    QCOMPARE(model(window, "tableView")->rowCount(), 0);
    QCOMPARE(text(window, "numEdit"), QStringLiteral("Data total"));
    QCOMPARE(part<QProgressBar>(window, "progressBar")->value(), 0);
    for (const char *view : {"tableView", "backTableView"}) {
        QHeaderView *header = part<QTableView>(window, view)->horizontalHeader();
        for (int section = 0; section < header->count(); ++section)
            QCOMPARE(header->sectionResizeMode(section), QHeaderView::ResizeToContents);
    }
    QCOMPARE(part<QSpinBox>(window, "spinBox")->value(), 500);
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(simmeter::initCalls(), 3);
    QCOMPARE(simmeter::openCalls(), 0);
}

// Each row: how the loop ends, and whether the meter was polled, and its stored readings
// downloaded, before.
void TstMainWindow::exitEndsTheLoop_data()
{
    QTest::addColumn<bool>("byExitAction");
    QTest::addColumn<bool>("polling");
    QTest::newRow("exit action") << true << false;
    QTest::newRow("window closed") << false << false;
    QTest::newRow("exit action while polling") << true << true;
    QTest::newRow("window closed while polling") << false << true;
}

void TstMainWindow::exitEndsTheLoop()
{
    QFETCH(bool, byExitAction);
    QFETCH(bool, polling);

    // One stored record, so the readback download fills exactly one row of the stored table.
    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}});
    auto window = std::make_unique<MainWindow>();
    window->show();
    deliverLanguageChange();
    QStandardItemModel *liveTable = model(*window, "tableView");
    if (polling) {
        // 100 is the lowest interval a reset allows, so polls follow each other quickly.
        part<QSpinBox>(*window, "spinBox")->setValue(100);
        // The click downloads the stored record and starts live polling, as the two waits below
        // confirm.
        part<QPushButton>(*window, "readbackBtn")->click();
        QTRY_COMPARE(model(*window, "backTableView")->rowCount(), 1);
        QTRY_VERIFY(liveTable->rowCount() > 0);
        // A poll is waiting for its replies when the loop ends.
        simmeter::setReplyDelayMs(300);
        // Waiting for a new read-value request after the slower replies are set makes sure a poll
        // is in flight when the loop ends.
        const int polls = requestsSent(simmeter::commandReadValue);
        QTRY_VERIFY(requestsSent(simmeter::commandReadValue) > polls);
    }
    const int rows = liveTable->rowCount();
    // The zero-delay timer runs only once exec has started the loop. The lambda captures the
    // unique_ptr by reference, which stays valid because exec returns before this function goes
    // on.
    QTimer::singleShot(0, window.get(), [&window, byExitAction] {
        if (byExitAction)
            part<QAction>(*window, "exitAct")->trigger();
        else
            window->close();
    });
    // Both ways of ending make exec return 0.
    QCOMPARE(QCoreApplication::exec(), 0);

    // Neither way of ending resets the view or stops polling.
    QCOMPARE(model(*window, "tableView"), liveTable);
    QCOMPARE(liveTable->rowCount(), rows);
    QCOMPARE(pollTimer(*window)->isActive(), polling);
    QCOMPARE(text(*window, "connectEdit"),
             polling ? QStringLiteral("Connected") : QStringLiteral("Waiting to connect..."));

    // The filter must be in place before the window is destroyed, so it catches the calls that
    // destruction queues to this thread. sendPostedEvents then delivers them without a running
    // loop. After polling there are two such calls, and both threads have finished when their
    // calls arrive; without polling there are none.
    FinishedThreads threads;
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(threads.finishedWhenSeen, polling ? (QList<bool>{true, true}) : QList<bool>{});
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
