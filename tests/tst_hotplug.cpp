/*
 * Tests how MainWindow handles device notices by passing action strings to the HidNotifier among
 * its children and checking what follows. After each notice the tests check the live and stored
 * tables, the poll timer, the connection text and button styles, and the simulated meter's counts
 * of opens, closes and requests. Cases cover an arrival while polling, an arrival with no meter or
 * a silent one, and two arrivals in a row. Others cover a removal while polling or idle, and
 * actions that must change nothing. Timings are measured around each notice, because an arrival on
 * a window marked connected includes a pause of at least 800 ms.
 */
#include "hidnotifier.h"
#include "mainwindow.h"
#include "queuedtypes.h"
#include "simmeter.h"
#include "windowtest.h"
#include "windowtesting.h"

#include <QElapsedTimer>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

using namespace windowtesting;

// Device notices as the window gets them: every arrival empties the tables, opens and queries
// the meter and runs the start sequence; every removal stops polling. Which device a notice
// names is never looked at.
class TstHotplug : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void arrivalWhilePollingRestartsEverything();
    void arrivalWithoutMeter_data();
    void arrivalWithoutMeter();
    void arrivalOfASilentMeter();
    void twoArrivalsRunTwoSequences();
    void removal_data();
    void removal();
    void otherNoticesDoNothing();
};

namespace {

// A MainWindow after a language change, with a 100 ms interval, plus shortcuts to its parts by
// object name.
struct Window
{
    Window()
    {
        deliverLanguageChange();
        // Short ticks keep the waits for polled rows brief.
        spinBox()->setValue(100);
    }
    QSpinBox *spinBox() { return part<QSpinBox>(window, "spinBox"); }
    void start() { part<QPushButton>(window, "readbackBtn")->click(); }
    // Notices go straight into the window's own HidNotifier, found among its children, so no udev
    // or native event is needed.
    void notice(const QByteArray &action) { window.findChild<HidNotifier *>()->handleNotice(action.constData()); }
    QStandardItemModel *liveTable() { return model(window, "tableView"); }
    QStandardItemModel *storedTable() { return model(window, "backTableView"); }
    // Starts and waits until polling has filled the live table and the read-back has filled the
    // stored table.
    void pollUntilRows()
    {
        start();
        QTRY_VERIFY(liveTable()->rowCount() > 0);
        QTRY_VERIFY(storedTable()->rowCount() > 0);
    }

    MainWindow window;
};

} // namespace

void TstHotplug::initTestCase()
{
    registerQueuedTypes();
}

void TstHotplug::arrivalWhilePollingRestartsEverything()
{
    // Two stored records, so the read-back after the arrival must leave exactly two rows in the
    // stored table.
    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}, {0x14, 0x00, 0x12, 0x01}});
    Window meter;
    meter.pollUntilRows();

    QElapsedTimer arrival;
    arrival.start();
    meter.notice("add");

    // The window was marked connected, so the arrival goes through the stop step and its pause.
    QVERIFY(arrival.elapsed() >= 800);
    QCOMPARE(meter.liveTable()->rowCount(), 0);
    // The totals cover the first start and the arrival together: three opens against two closes
    // leave one handle open, the one now polling.
    QCOMPARE(simmeter::openCalls(), 3);
    QCOMPARE(simmeter::closeCalls(), 2);
    QCOMPARE(simmeter::openHandleCount(), 1);
    QCOMPARE(requestsSent(simmeter::commandQuery), 3);
    QCOMPARE(requestsSent(simmeter::commandReadBack), 2);
    QVERIFY(pollTimer(meter.window)->isActive());
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Connected"));
    QTRY_COMPARE(meter.storedTable()->rowCount(), 2);
    const int polls = requestsSent(simmeter::commandReadValue);
    // Polling must go on after the arrival: more read-value requests keep coming.
    QTRY_VERIFY(requestsSent(simmeter::commandReadValue) > polls);
}

void TstHotplug::arrivalWithoutMeter_data()
{
    QTest::addColumn<bool>("connectedBefore");
    QTest::newRow("never connected") << false;
    QTest::newRow("meter gone while polling") << true;
}

// connectedBefore decides whether a handle from earlier polling exists for the arrival to close,
// and whether the pause comes.
void TstHotplug::arrivalWithoutMeter()
{
    QFETCH(bool, connectedBefore);

    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}});
    Window meter;
    if (connectedBefore)
        meter.pollUntilRows();
    // The meter is detached only after any polling has begun, so only the arrival finds it gone.
    simmeter::setAttached(false);

    QElapsedTimer arrival;
    arrival.start();
    meter.notice("add");

    // The stop step and its pause come only when the meter was marked connected.
    QCOMPARE(arrival.elapsed() >= 800, connectedBefore);
    QCOMPARE(meter.liveTable()->rowCount(), 0);
    QCOMPARE(meter.storedTable()->rowCount(), 0);
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Not open"));
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startIdleStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QVERIFY(!pollTimer(meter.window)->isActive());
    QCOMPARE(simmeter::openHandleCount(), 0);
    // Only a handle opened by the earlier polling is closed; without it there is nothing to close.
    QCOMPARE(simmeter::closeCalls(), connectedBefore ? 1 : 0);
    // The connected mark stays as it was before the arrival.
    QCOMPARE(markedConnected(meter.window), connectedBefore);
}

void TstHotplug::arrivalOfASilentMeter()
{
    // Only the query goes unanswered; the meter is attached and opens.
    simmeter::setReplyFault(simmeter::commandQuery, {simmeter::Fault::Silent, 0});
    Window meter;

    QElapsedTimer arrival;
    arrival.start();
    meter.notice("add");

    // The arrival marks the meter connected unasked, so the start sequence stops and pauses
    // first, then finds the meter silent too.
    QVERIFY(arrival.elapsed() >= 800);
    QCOMPARE(requestsSent(simmeter::commandQuery), 2);
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Disconnected"));
    QVERIFY(!pollTimer(meter.window)->isActive());
    // One handle stays open after a single close.
    QCOMPARE(simmeter::openHandleCount(), 1);
    QCOMPARE(simmeter::closeCalls(), 1);
    // The mark that the arrival set stays, even though the meter did not answer.
    QVERIFY(markedConnected(meter.window));
}

void TstHotplug::twoArrivalsRunTwoSequences()
{
    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}});
    Window meter;
    // Two arrivals back to back, each running the whole sequence: one read-back each, and four
    // opens against three closes, which leave one handle polling.
    meter.notice("add");
    meter.notice("add");

    QCOMPARE(requestsSent(simmeter::commandQuery), 4);
    QCOMPARE(requestsSent(simmeter::commandReadBack), 2);
    QCOMPARE(simmeter::openCalls(), 4);
    QCOMPARE(simmeter::closeCalls(), 3);
    QCOMPARE(simmeter::openHandleCount(), 1);
    QVERIFY(pollTimer(meter.window)->isActive());
    QTRY_COMPARE(meter.storedTable()->rowCount(), 1);
}

void TstHotplug::removal_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("while polling") << true;
    QTest::newRow("while idle") << false;
}

void TstHotplug::removal()
{
    QFETCH(bool, polling);

    Window meter;
    if (polling) {
        meter.start();
        // Waits until the start sequence has reached polling.
        QTRY_COMPARE(meter.window.statusBar()->currentMessage(), QStringLiteral("Receive real-time data"));
    } else {
        // The idle row sets a status message, so that the removal's clearing of it can be seen.
        meter.window.statusBar()->showMessage(QStringLiteral("stop"));
    }

    meter.notice("remove");

    QVERIFY(!pollTimer(meter.window)->isActive());
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Not open"));
    QCOMPARE(styleOf(meter.window, "connectEdit"), QStringLiteral("color:red;"));
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startIdleStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QCOMPARE(meter.window.statusBar()->currentMessage(), QString());
    // A removal closes nothing: while polling, the handle stays open and the window stays marked
    // connected.
    QCOMPARE(simmeter::closeCalls(), 0);
    QCOMPARE(simmeter::openHandleCount(), polling ? 1 : 0);
    QCOMPARE(markedConnected(meter.window), polling);
}

void TstHotplug::otherNoticesDoNothing()
{
    Window meter;
    meter.start();
    const QString connectText = text(meter.window, "connectEdit");
    // None of these actions, the empty one included, may change the connection text, stop polling
    // or open the meter again.
    for (const QByteArray action : {"change", "bind", "unbind", "move", ""})
        meter.notice(action);
    QCOMPARE(text(meter.window, "connectEdit"), connectText);
    QVERIFY(pollTimer(meter.window)->isActive());
    QCOMPARE(simmeter::openCalls(), 1);
}

QTEST_MAIN(TstHotplug)
#include "tst_hotplug.moc"
