#include "hidmonitor.h"
#include "mainwindow.h"
#include "queuedtypes.h"
#include "simmeter.h"
#include "simmetertest.h"
#include "windowtesting.h"

#include <QElapsedTimer>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

using namespace windowtesting;

// Device notices as the window gets them: every arrival empties the tables, opens and queries
// the meter and runs the start sequence; every removal stops polling. Which device a notice
// names is never looked at.
class TstHotplug : public SimMeterTest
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

const QString startIdleStyle = QStringLiteral("QPushButton{image: url(:/start.png);}");
const QString stopIdleStyle = QStringLiteral("QPushButton{ image: url(:/stop.png); }");

constexpr unsigned char queryCommand = 0x08;
constexpr unsigned char readBackCommand = 0x07;
constexpr unsigned char readValueCommand = 0x05;

int framesWith(unsigned char command)
{
    int frames = 0;
    for (const auto &frame : simmeter::writtenFrames())
        frames += frame.bytes.size() == 7 && frame.bytes[6] == command ? 1 : 0;
    return frames;
}

struct Window
{
    Window()
    {
        deliverLanguageChange();
        spinBox()->setValue(100);
    }
    QSpinBox *spinBox() { return part<QSpinBox>(window, "spinBox"); }
    void start() { part<QPushButton>(window, "readbackBtn")->click(); }
    void notice(const QByteArray &action) { window.findChild<HidMonitor *>()->handleAction(action); }
    QStandardItemModel *liveTable() { return model(window, "tableView"); }
    QStandardItemModel *storedTable() { return model(window, "backTableView"); }
    // Whether the meter is still marked connected: an interval change then reopens it.
    bool markedConnected()
    {
        const int opens = simmeter::openCalls();
        spinBox()->setValue(spinBox()->value() + 50);
        return simmeter::openCalls() > opens;
    }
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
    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}, {0x14, 0x00, 0x12, 0x01}});
    Window meter;
    meter.pollUntilRows();

    QElapsedTimer arrival;
    arrival.start();
    meter.notice("add");

    QVERIFY(arrival.elapsed() >= 800);
    QCOMPARE(meter.liveTable()->rowCount(), 0);
    QCOMPARE(simmeter::openCalls(), 3);
    QCOMPARE(simmeter::closeCalls(), 2);
    QCOMPARE(simmeter::openHandleCount(), 1);
    QCOMPARE(framesWith(queryCommand), 3);
    QCOMPARE(framesWith(readBackCommand), 2);
    QVERIFY(pollTimer(meter.window)->isActive());
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Connected"));
    QTRY_COMPARE(meter.storedTable()->rowCount(), 2);
    const int polls = framesWith(readValueCommand);
    QTRY_VERIFY(framesWith(readValueCommand) > polls);
}

void TstHotplug::arrivalWithoutMeter_data()
{
    QTest::addColumn<bool>("connectedBefore");
    QTest::newRow("never connected") << false;
    QTest::newRow("meter gone while polling") << true;
}

void TstHotplug::arrivalWithoutMeter()
{
    QFETCH(bool, connectedBefore);

    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}});
    Window meter;
    if (connectedBefore)
        meter.pollUntilRows();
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
    QCOMPARE(simmeter::closeCalls(), connectedBefore ? 1 : 0);
    QCOMPARE(meter.markedConnected(), connectedBefore);
}

void TstHotplug::arrivalOfASilentMeter()
{
    simmeter::setReplyFault(queryCommand, {simmeter::Fault::Silent, 0});
    Window meter;

    QElapsedTimer arrival;
    arrival.start();
    meter.notice("add");

    // The arrival marks the meter connected unasked, so the start sequence stops and pauses
    // first, then finds the meter silent too.
    QVERIFY(arrival.elapsed() >= 800);
    QCOMPARE(framesWith(queryCommand), 2);
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Disconnected"));
    QVERIFY(!pollTimer(meter.window)->isActive());
    QCOMPARE(simmeter::openHandleCount(), 1);
    QCOMPARE(simmeter::closeCalls(), 1);
    QVERIFY(meter.markedConnected());
}

void TstHotplug::twoArrivalsRunTwoSequences()
{
    simmeter::setStoredRecords({{0x0A, 0x00, 0x12, 0x01}});
    Window meter;
    meter.notice("add");
    meter.notice("add");

    QCOMPARE(framesWith(queryCommand), 4);
    QCOMPARE(framesWith(readBackCommand), 2);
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
        QTRY_COMPARE(meter.window.statusBar()->currentMessage(), QStringLiteral("Receive real-time data"));
    } else {
        meter.window.statusBar()->showMessage(QStringLiteral("stop"));
    }

    meter.notice("remove");

    QVERIFY(!pollTimer(meter.window)->isActive());
    QCOMPARE(text(meter.window, "connectEdit"), QStringLiteral("Not open"));
    QCOMPARE(styleOf(meter.window, "connectEdit"), QStringLiteral("color:red;"));
    QCOMPARE(styleOf(meter.window, "readbackBtn"), startIdleStyle);
    QCOMPARE(styleOf(meter.window, "pushButton"), stopIdleStyle);
    QCOMPARE(meter.window.statusBar()->currentMessage(), QString());
    QCOMPARE(simmeter::closeCalls(), 0);
    QCOMPARE(simmeter::openHandleCount(), polling ? 1 : 0);
    QCOMPARE(meter.markedConnected(), polling);
}

void TstHotplug::otherNoticesDoNothing()
{
    Window meter;
    meter.start();
    const QString connectText = text(meter.window, "connectEdit");
    for (const QByteArray action : {"change", "bind", "unbind", "move", ""})
        meter.notice(action);
    QCOMPARE(text(meter.window, "connectEdit"), connectText);
    QVERIFY(pollTimer(meter.window)->isActive());
    QCOMPARE(simmeter::openCalls(), 1);
}

QTEST_MAIN(TstHotplug)
#include "tst_hotplug.moc"
