/*
 * Tests MainWindow's live polling against the simulated meter. The areas covered are rows added by
 * the handleRealTimeFinish slot and the time-out check in the usbChecker slot. They also include
 * how the live table lays out and scrolls, the clear, stop and close actions, and interval changes
 * through the spin box. The Window helper sets the interval before anything else and calls both
 * slots by name, so results and read outcomes can be fed without the meter. Cases about layout
 * show the window and wait for it to be exposed first. The last cases check that no poll uses a
 * closed handle and that destroying the window waits only for the poll already running.
 */
#include "mainwindow.h"
#include "queuedtypes.h"
#include "simmeter.h"
#include "windowtest.h"
#include "windowtesting.h"

#include <QAction>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace windowtesting;

// Live polling against the simulated meter: the tick, the time-out check, the live table, the
// interval change, the stop button and the close action, and handles never used once closed.
class TstLivePolling : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveRowsAreNumberedCentredAndLocked();
    void incompleteResultAddsNoRow();
    void resultAfterStopStillAddsItsRow();
    void emptyRangeTextStillAddsRow();
    void eachNewRowScrollsIntoView();
    void cellsOnScreenFitTheirColumns_data();
    void cellsOnScreenFitTheirColumns();
    void clearWhilePollingKeepsPolling();
    void timeOutCheck_data();
    void timeOutCheck();
    void lateTimeOutAfterStopClosesNothing();
    void silentMeterStopsPolling();
    void stopPressedTwice();
    void intervalChange_data();
    void intervalChange();
    void closeAction_data();
    void closeAction();
    void noPollTouchesAClosedHandleOnASlowMeter();
    void exitWaitsForTheRunningPoll_data();
    void exitWaitsForTheRunningPoll();
};

namespace {

// A MainWindow after a language change, set to the given interval, with shortcuts to its buttons,
// table and slots.
struct Window
{
    // The 100 ms default keeps the waits for rows short; closeAction passes its own interval,
    // because the close behaves differently at 500 and 1000.
    explicit Window(int intervalMs = 100)
    {
        deliverLanguageChange();
        spinBox()->setValue(intervalMs);
    }
    QSpinBox *spinBox() { return part<QSpinBox>(window, "spinBox"); }
    void start() { part<QPushButton>(window, "readbackBtn")->click(); }
    void stop() { part<QPushButton>(window, "pushButton")->click(); }
    QStandardItemModel *liveTable() { return model(window, "tableView"); }
    void deliverResult(const QStringList &modes, const QStringList &ranges, const QStringList &values)
    {
        // Calls the slot by name through the meta-object; the window lives in this thread, so the
        // call runs before invokeMethod returns.
        QMetaObject::invokeMethod(&window, "handleRealTimeFinish", Q_ARG(QStringList, modes),
                                  Q_ARG(QStringList, ranges), Q_ARG(QStringList, values));
    }
    void deliverReadResults(int value, int mode)
    {
        // Feeds usbChecker the two read outcomes; in timeOutCheck a zero in either one makes the
        // check act, while positive counts and -1 do not.
        QMetaObject::invokeMethod(&window, "usbChecker", Q_ARG(int, value), Q_ARG(int, mode));
    }

    MainWindow window;
};

// How the live row with the wide reading comes on screen.
enum class OnScreen { asNewRow, byScrolling, byTallerWindow };

int lastRowOnScreen(QTableView *view)
{
    // The row under the last pixel of the viewport; rowAt gives -1 when that pixel lies below the
    // last row, and then the model's last row is taken.
    const int last = view->rowAt(view->viewport()->height() - 1);
    return last >= 0 ? last : view->model()->rowCount() - 1;
}

// The first cell on screen that its column cuts off, among the columns sized to their contents
// (all but the last, which stretches to the view's edge); empty when every one fits.
QString cellCutOffOnScreen(QTableView *view)
{
    // The header's section sizes are the columns' widths on screen.
    const QHeaderView *header = view->horizontalHeader();
    // Starts at the top visible row; rowAt(0) is -1 for an empty table, which ends the loop at
    // once.
    for (int row = view->rowAt(0); row >= 0 && row <= lastRowOnScreen(view); ++row) {
        // column + 1 < count leaves out the last column, which stretches.
        for (int column = 0; column + 1 < header->count(); ++column) {
            // The width the cell's content asks for, compared with the width its column has.
            const int needed = view->sizeHintForIndex(view->model()->index(row, column)).width();
            if (header->sectionSize(column) < needed)
                return QStringLiteral("row %1, column %2: %3 px of %4").arg(row).arg(column)
                    .arg(header->sectionSize(column)).arg(needed);
        }
    }
    return QString();
}

} // namespace

// Lets OnScreen be a column type in the data table.
Q_DECLARE_METATYPE(OnScreen)

void TstLivePolling::initTestCase()
{
    registerQueuedTypes();
}

void TstLivePolling::liveRowsAreNumberedCentredAndLocked()
{
    // One fixed value and one mode-range pair, so every row's last three cells are checked against
    // one set of texts.
    simmeter::setValueRecord({0x39, 0x30, 0x21, 0x04});
    simmeter::setModeRange(0x00, 0x03);
    Window meter;
    meter.start();
    QTRY_VERIFY(meter.liveTable()->rowCount() >= 3);
    // Stops before the checks, so the row count holds still; processEvents lets any result still
    // queued land first.
    meter.stop();
    QCoreApplication::processEvents();

    QStandardItemModel *table = meter.liveTable();
    const QStringList first = rowTexts(table, 0);
    QCOMPARE(first[0], QStringLiteral("1"));
    // The time cell must read as yyyy-MM-dd HH:mm:ss.
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(first[1]).hasMatch(),
             qPrintable(first[1]));
    QCOMPARE(first.mid(2), (QStringList{"Manual", QString::fromUtf8("1kΩ"), QString::fromUtf8("12.35mΩ")}));
    // numEdit shows the number of live rows.
    QCOMPARE(text(meter.window, "numEdit"), QString::number(table->rowCount()));
    QCOMPARE(text(meter.window, "modeEdit"), QStringLiteral("Manual"));
    for (int row = 0; row < table->rowCount(); ++row) {
        QCOMPARE(table->index(row, 0).data().toString(), QString::number(row + 1));
        for (int column = 0; column < 5; ++column) {
            QStandardItem *cell = table->item(row, column);
            // Every cell of the five columns is centred and read-only.
            QCOMPARE(cell->data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
            QVERIFY(!cell->isEditable());
        }
    }

    // After a clear, the next row is numbered 1 again.
    part<QAction>(meter.window, "clearAct")->trigger();
    meter.deliverResult({"Auto"}, {"1Ω"}, {"1.000Ω"});
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->index(0, 0).data().toString(), QStringLiteral("1"));
    QCOMPARE(text(meter.window, "numEdit"), QStringLiteral("1"));
}

void TstLivePolling::incompleteResultAddsNoRow()
{
    Window meter;
    const QStringList one{"Auto"};
    // Each set leaves one list empty, or all three; any empty list must drop the result and leave
    // the mode text untouched.
    for (const auto &lists : {QList<QStringList>{{}, one, one}, {one, {}, one}, {one, one, {}}, {{}, {}, {}}})
        meter.deliverResult(lists[0], lists[1], lists[2]);
    QCOMPARE(meter.liveTable()->rowCount(), 0);
    QCOMPARE(text(meter.window, "modeEdit"), QStringLiteral("Measurement mode"));
}

void TstLivePolling::resultAfterStopStillAddsItsRow()
{
    Window meter;
    meter.start();
    meter.stop();
    const int rows = meter.liveTable()->rowCount();
    // A result that comes after the stop still adds its row.
    meter.deliverResult({"Auto"}, {"10Ω"}, {"5.000Ω"});
    QCOMPARE(meter.liveTable()->rowCount(), rows + 1);
}

void TstLivePolling::emptyRangeTextStillAddsRow()
{
    // A mode-range pair whose range text is empty; the row must still be added, with an empty
    // range cell.
    simmeter::setModeRange(0x01, 0x00);
    Window meter;
    meter.start();
    QTRY_VERIFY(meter.liveTable()->rowCount() >= 1);
    QCOMPARE(rowTexts(meter.liveTable(), 0).mid(2), (QStringList{"Auto", QString(), QString::fromUtf8("0.000μΩ")}));
}

void TstLivePolling::eachNewRowScrollsIntoView()
{
    Window meter;
    meter.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&meter.window));
    // Forty rows are enough to make the table scroll, which the next check confirms.
    for (int row = 0; row < 40; ++row)
        meter.deliverResult({"Auto"}, {"1Ω"}, {"1.000Ω"});
    QCoreApplication::processEvents();
    QScrollBar *scrollBar = part<QTableView>(meter.window, "tableView")->verticalScrollBar();
    QVERIFY(scrollBar->maximum() > 0);
    // Scrolled to the top, so the new row has to bring the view back to the bottom.
    scrollBar->setValue(0);

    meter.deliverResult({"Auto"}, {"1Ω"}, {"2.000Ω"});
    // The scroll must already have happened when the slot returns, with no events processed.
    QCOMPARE(scrollBar->value(), scrollBar->maximum());
}

// Each row: how many live rows come, which of them has a range wider than a column's least
// width, and how that row comes on screen.
void TstLivePolling::cellsOnScreenFitTheirColumns_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("wideRow");
    QTest::addColumn<OnScreen>("onScreen");
    // Row 2 of 3 is on screen from the start; row 59 of 60 comes last and is scrolled to; row 20
    // is reached by scrolling back; row 30 sits just below the view until the window grows.
    QTest::newRow("among the first rows") << 3 << 2 << OnScreen::asNewRow;
    QTest::newRow("as the newest row") << 60 << 59 << OnScreen::asNewRow;
    QTest::newRow("scrolled back to") << 60 << 20 << OnScreen::byScrolling;
    QTest::newRow("below the view made taller") << 60 << 30 << OnScreen::byTallerWindow;
}

void TstLivePolling::cellsOnScreenFitTheirColumns()
{
    QFETCH(int, rows);
    QFETCH(int, wideRow);
    QFETCH(OnScreen, onScreen);

    Window meter;
    meter.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&meter.window));
    QTableView *view = part<QTableView>(meter.window, "tableView");
    // Wider than any range the meter names, and than a column's least width.
    for (int row = 0; row < rows; ++row) {
        // One row gets a range far longer than the others.
        const QString range = row == wideRow ? QString::fromUtf8("100kΩ, held by hand") : QString::fromUtf8("1Ω");
        meter.deliverResult({"Auto"}, {range}, {"1.000Ω"});
    }
    const QModelIndex wideCell = meter.liveTable()->index(wideRow, 3);
    // The wide cell must need more than the header's minimum section size, or the fit check would
    // pass without testing anything.
    QVERIFY(view->sizeHintForIndex(wideCell).width() > view->horizontalHeader()->minimumSectionSize());
    // QTRY gives the columns time to resize after the rows come in.
    QTRY_COMPARE(cellCutOffOnScreen(view), QString());

    if (onScreen == OnScreen::byScrolling) {
        view->scrollTo(wideCell, QAbstractItemView::PositionAtCenter);
    } else if (onScreen == OnScreen::byTallerWindow) {
        // Two rows above it at the bottom: the header also measures the row that starts where
        // the view ends.
        view->scrollTo(meter.liveTable()->index(wideRow - 2, 0), QAbstractItemView::PositionAtBottom);
        // Before the window grows, the columns must fit what is on screen.
        QTRY_COMPARE(cellCutOffOnScreen(view), QString());
        // Confirms that the wide row is still below the view before the resize.
        QCOMPARE(lastRowOnScreen(view), wideRow - 2);
        // 200 px more height brings the rows below into view, the wide one among them.
        meter.window.resize(meter.window.width(), meter.window.height() + 200);
    }
    QTRY_VERIFY(lastRowOnScreen(view) >= wideRow);
    // The wide row must not have scrolled off the top.
    QVERIFY(view->rowAt(0) <= wideRow);
    QTRY_COMPARE(cellCutOffOnScreen(view), QString());
}

void TstLivePolling::clearWhilePollingKeepsPolling()
{
    Window meter;
    meter.start();
    QTRY_VERIFY(meter.liveTable()->rowCount() >= 2);

    // The clear must empty the table without stopping the poll or changing the connection state.
    part<QAction>(meter.window, "clearAct")->trigger();

    QCOMPARE(meter.liveTable()->rowCount(), 0);
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Connected"));
    QCOMPARE(styleOf(meter.window, "connectEdit"), QStringLiteral("color:green;"));
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startActiveStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QVERIFY(pollTimer(meter.window)->isActive());
    // The interval stays at the 100 ms set by Window.
    QCOMPARE(pollTimer(meter.window)->interval(), 100);
    QTRY_VERIFY(meter.liveTable()->rowCount() >= 1);
    // Rows after the clear are numbered from 1 again.
    QCOMPARE(meter.liveTable()->index(0, 0).data().toString(), QStringLiteral("1"));
}

void TstLivePolling::timeOutCheck_data()
{
    QTest::addColumn<int>("valueResult");
    QTest::addColumn<int>("modeResult");
    QTest::addColumn<bool>("acts");

    // A zero in either result counts as timed out and makes the check act; read counts and -1
    // failures leave polling running.
    QTest::newRow("value timed out") << 0 << 11 << true;
    QTest::newRow("mode timed out") << 12 << 0 << true;
    QTest::newRow("both timed out") << 0 << 0 << true;
    QTest::newRow("both read") << 12 << 11 << false;
    QTest::newRow("value read failed") << -1 << 11 << false;
    QTest::newRow("mode read failed") << 12 << -1 << false;
    QTest::newRow("both reads failed") << -1 << -1 << false;
}

void TstLivePolling::timeOutCheck()
{
    QFETCH(int, valueResult);
    QFETCH(int, modeResult);
    QFETCH(bool, acts);

    Window meter;
    meter.start();
    // Waits until polling has begun, so the check meets a running poll.
    QTRY_COMPARE(meter.window.statusBar()->currentMessage(), QStringLiteral("Receive real-time data"));
    meter.deliverReadResults(valueResult, modeResult);

    QCOMPARE(pollTimer(meter.window)->isActive(), !acts);
    // Acting stops the timer, closes the handle once and shows the meter as not open in red.
    QCOMPARE(simmeter::closeCalls(), acts ? 1 : 0);
    QCOMPARE(text(meter.window, "connectEdit"), acts ? QStringLiteral("Not open") : QStringLiteral("Connected"));
    QCOMPARE(styleOf(meter.window, "connectEdit"), acts ? QStringLiteral("color:red;") : QStringLiteral("color:green;"));
    QCOMPARE(styleOf(meter.window, "readbackBtn"), acts ? startIdleStyle : startActiveStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    if (acts)
        QCOMPARE(meter.window.statusBar()->currentMessage(), QString());
}

void TstLivePolling::lateTimeOutAfterStopClosesNothing()
{
    Window meter;
    meter.start();
    meter.stop();
    // The stop itself makes the one close.
    QCOMPARE(simmeter::closeCalls(), 1);
    QCOMPARE(meter.window.statusBar()->currentMessage(), QStringLiteral("stop"));

    // A timed-out value after the stop must not close a second time, though the status message is
    // still cleared.
    meter.deliverReadResults(0, 11);
    QCOMPARE(simmeter::closeCalls(), 1);
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Not open"));
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QCOMPARE(meter.window.statusBar()->currentMessage(), QString());
}

void TstLivePolling::silentMeterStopsPolling()
{
    Window meter;
    meter.start();
    // Once value reads go unanswered, polling must end by itself and close its handle.
    simmeter::setReplyFault(simmeter::commandReadValue, {simmeter::Fault::Silent, 0});
    QTRY_COMPARE(text(meter.window, "connectEdit"), QStringLiteral("Not open"));
    QVERIFY(!pollTimer(meter.window)->isActive());
    QCOMPARE(simmeter::openHandleCount(), 0);
    QCOMPARE(simmeter::closeCalls(), 1);
}

void TstLivePolling::stopPressedTwice()
{
    Window meter;
    meter.start();
    meter.stop();
    // A second stop must not close again; the stop button keeps its active style.
    meter.stop();
    QCOMPARE(simmeter::closeCalls(), 1);
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startIdleStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopActiveStyle);
    QCOMPARE(meter.window.statusBar()->currentMessage(), QStringLiteral("stop"));
    QVERIFY(!pollTimer(meter.window)->isActive());
}

void TstLivePolling::intervalChange_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<bool>("meterGone");
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("closes");
    QTest::addColumn<bool>("polling");

    // Each started row ends with two opens and one close in total, and polling goes on unless the
    // meter is gone; a change before any start opens and closes nothing.
    QTest::newRow("not connected") << false << false << false << 0 << 0 << false;
    QTest::newRow("while polling") << true << false << false << 2 << 1 << true;
    QTest::newRow("after stop") << true << true << false << 2 << 1 << true;
    QTest::newRow("while polling, meter gone") << true << false << true << 2 << 1 << false;
}

void TstLivePolling::intervalChange()
{
    QFETCH(bool, start);
    QFETCH(bool, stopFirst);
    QFETCH(bool, meterGone);
    QFETCH(int, opens);
    QFETCH(int, closes);
    QFETCH(bool, polling);

    Window meter;
    if (start)
        meter.start();
    if (stopFirst)
        meter.stop();
    // Detaching only now lets the start open the meter, so only the change finds it gone.
    simmeter::setAttached(!meterGone);
    const QString startStyleBefore = styleOf(meter.window, "readbackBtn");

    // A marker message that the change must leave in place.
    meter.window.statusBar()->showMessage(QStringLiteral("before the change"));

    QElapsedTimer change;
    change.start();
    meter.spinBox()->setValue(250);

    QCOMPARE(meter.spinBox()->value(), 250);
    QCOMPARE(meter.window.statusBar()->currentMessage(), QStringLiteral("before the change"));
    QCOMPARE(simmeter::openCalls(), opens);
    QCOMPARE(simmeter::closeCalls(), closes);
    QCOMPARE(pollTimer(meter.window)->isActive(), polling);
    // A change on a started meter includes a pause of at least 600 ms.
    if (start)
        QVERIFY(change.elapsed() >= 600);
    if (polling) {
        QCOMPARE(pollTimer(meter.window)->interval(), 250);
        QCOMPARE(styleOf(meter.window, "readbackBtn"), startActiveStyle);
        QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
        const int polls = requestsSent(simmeter::commandReadValue);
        QTRY_VERIFY(requestsSent(simmeter::commandReadValue) > polls);
        // The reopened handle, which the polls now use, is in non-blocking mode like the first.
        const auto modes = simmeter::nonblockingCalls();
        QCOMPARE(int(modes.size()), opens);
        // The newest frame was written on the handle that got the last non-blocking call.
        QCOMPARE(modes.back().handle, simmeter::writtenFrames().back().handle);
        QCOMPARE(modes.back().nonblock, 1);
    } else {
        // Without polling, the start button keeps whatever style it had before the change.
        QCOMPARE(styleOf(meter.window, "readbackBtn"), startStyleBefore);
    }
}

// Each row: the state before the close (marked connected, polling, interval) and after it.
void TstLivePolling::closeAction_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("meterGone");
    QTest::addColumn<int>("closes");
    QTest::addColumn<bool>("stillConnected");

    // At 1000 the close adds a second close call, except when the meter is gone; stopped at 500
    // stays marked connected, while stopped at 1000 does not.
    QTest::newRow("not connected") << false << false << 500 << false << 0 << false;
    QTest::newRow("polling at 500") << true << false << 500 << false << 1 << false;
    QTest::newRow("polling at 1000") << true << false << 1000 << false << 2 << false;
    QTest::newRow("polling at 1000, meter gone") << true << false << 1000 << true << 1 << true;
    QTest::newRow("stopped at 500") << true << true << 500 << false << 1 << true;
    QTest::newRow("stopped at 1000") << true << true << 1000 << false << 2 << false;
}

void TstLivePolling::closeAction()
{
    QFETCH(bool, start);
    QFETCH(bool, stopFirst);
    QFETCH(int, interval);
    QFETCH(bool, meterGone);
    QFETCH(int, closes);
    QFETCH(bool, stillConnected);

    Window meter(interval);
    if (start)
        meter.start();
    if (stopFirst)
        meter.stop();
    simmeter::setAttached(!meterGone);

    part<QAction>(meter.window, "closeAct")->trigger();

    QVERIFY(!pollTimer(meter.window)->isActive());
    QCOMPARE(simmeter::closeCalls(), closes);
    QCOMPARE(simmeter::openHandleCount(), 0);
    // The close puts the interval back to 500 whatever it was.
    QCOMPARE(meter.spinBox()->value(), 500);
    // Every row ends in the same waiting state, whatever came before the close.
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Waiting to connect..."));
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startIdleStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QCOMPARE(meter.window.statusBar()->currentMessage(), QString());
    QCOMPARE(markedConnected(meter.window), stillConnected);
}

// Stop, restart, interval changes and a close while polls pile up on a meter that answers
// just inside the read time-out. The simulated meter fails this test on any use of a closed
// handle, a second close, or two threads in the library at once.
void TstLivePolling::noPollTouchesAClosedHandleOnASlowMeter()
{
    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}});
    // Replies take 900 ms, and the simulator waits out the real read time-out before answering.
    simmeter::setReplyDelayMs(900);
    simmeter::setWaitRealTimeout(true);
    // Each library call is held for 100 µs, so two threads in the library at once would overlap
    // and be caught.
    simmeter::setGlobalCallHoldUs(100);
    Window meter;
    DialogAnswerer answerer;

    meter.start();
    // The waits are set against the 900 ms replies, so each stop, restart, change and close may
    // land while a poll is still running.
    QTest::qWait(1500);
    meter.stop();
    QTest::qWait(300);
    meter.start();
    QTest::qWait(1200);
    meter.spinBox()->setValue(150);
    QTest::qWait(1200);
    meter.spinBox()->setValue(200);
    QTest::qWait(500);
    part<QAction>(meter.window, "closeAct")->trigger();
    // The last wait outlasts any reply still due, so a late use of a closed handle shows before
    // the checks.
    QTest::qWait(2500);

    QVERIFY(requestsSent(simmeter::commandReadValue) > 0);
    QCOMPARE(simmeter::openHandleCount(), 0);
    // Every open was matched by exactly one close.
    QCOMPARE(simmeter::closeCalls(), simmeter::openCalls());
}

// Each row: how long the meter takes to answer, and how long it is polled before the exit. With
// replies that take 900 ms, ticks every 100 ms pile requests up behind the running poll.
void TstLivePolling::exitWaitsForTheRunningPoll_data()
{
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<int>("pollingMs");

    // 400 ms replies with the exit right after the first request; 900 ms replies with 3 s of 100
    // ms ticks build up a backlog.
    QTest::newRow("right after the first request") << 400 << 0;
    QTest::newRow("with a backlog of requests") << 900 << 3000;
}

void TstLivePolling::exitWaitsForTheRunningPoll()
{
    QFETCH(int, replyDelayMs);
    QFETCH(int, pollingMs);

    simmeter::setReplyDelayMs(replyDelayMs);
    // Held in a unique_ptr so the window can be destroyed at a chosen moment and the destruction
    // timed.
    auto meter = std::make_unique<Window>();
    meter->start();
    QTRY_VERIFY(requestsSent(simmeter::commandReadValue) > 0);
    QTest::qWait(pollingMs);

    const int pollsBefore = requestsSent(simmeter::commandReadValue);
    QElapsedTimer exit;
    exit.start();
    // Destroying the window is the exit being timed.
    meter.reset();
    // The poll under way ends, and one more may have begun as the exit came; the requests
    // queued behind them go unpolled. The backlog of the second row would take about a minute.
    QVERIFY2(exit.elapsed() < 2 * replyDelayMs + 1500, qPrintable(QString::number(exit.elapsed())));
    // At most one request was sent after the exit began.
    QVERIFY(requestsSent(simmeter::commandReadValue) - pollsBefore <= 1);
    // Every poll that had begun read both its replies before the thread ended (the one other
    // 11-byte read is the start's status reply), and nothing reads afterwards.
    const auto reads = simmeter::readCalls();
    // Counts the recorded reads of a given length.
    const auto withLength = [&reads](std::size_t length) {
        return std::count_if(reads.begin(), reads.end(), [length](const auto &read) { return read.length == length; });
    };
    // At least one poll read its 12-byte reply.
    QVERIFY(withLength(12) > 0);
    QCOMPARE(withLength(11), withLength(12) + 1);
    // A further second with no new reads shows that nothing polls once the window is gone.
    QTest::qWait(1000);
    QCOMPARE(simmeter::readCalls().size(), reads.size());
}

QTEST_MAIN(TstLivePolling)
#include "tst_livepolling.moc"
