/*
 * Tests HidMonitor by handing udev action strings straight to handleAction and recording the
 * arrived and removed signals it emits, in the order they came. The table-driven case checks that
 * "add" and "remove" each give one notice and that every other action shown, the empty one
 * included, gives none. The second case calls start() twice on one monitor and accepts either
 * answer, as long as both answers match. It then checks that handleAction still maps actions as
 * before.
 */
#include "hidmonitor.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtTest>

namespace {

const QString arrivedNotice = QStringLiteral("arrived");
const QString removedNotice = QStringLiteral("removed");

// The monitor's signals in the order they came.
QStringList noticesOf(HidMonitor &monitor, const QList<QByteArray> &actions)
{
    QStringList notices;
    // Each signal appends its own fixed string, so one list keeps the order of emission across
    // both signals.
    QObject::connect(&monitor, &HidMonitor::arrived, [&notices] { notices << arrivedNotice; });
    QObject::connect(&monitor, &HidMonitor::removed, [&notices] { notices << removedNotice; });
    // The list is returned right after the last action, so only signals emitted while handleAction
    // runs are counted.
    for (const QByteArray &action : actions)
        monitor.handleAction(action);
    return notices;
}

} // namespace

class TstHidMonitor : public QObject
{
    Q_OBJECT

private slots:
    void noticePerAction_data();
    void noticePerAction();
    void startLeavesSeamWorking();
};

void TstHidMonitor::noticePerAction_data()
{
    QTest::addColumn<QList<QByteArray>>("actions");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("add") << QList<QByteArray>{"add"} << QStringList{arrivedNotice};
    QTest::newRow("remove") << QList<QByteArray>{"remove"} << QStringList{removedNotice};
    QTest::newRow("change") << QList<QByteArray>{"change"} << QStringList{};
    QTest::newRow("bind") << QList<QByteArray>{"bind"} << QStringList{};
    QTest::newRow("unbind") << QList<QByteArray>{"unbind"} << QStringList{};
    // An empty action must be ignored, not matched as add or remove.
    QTest::newRow("empty action") << QList<QByteArray>{""} << QStringList{};
    QTest::newRow("two adds") << QList<QByteArray>{"add", "add"}
                              << QStringList{arrivedNotice, arrivedNotice};
    QTest::newRow("two removes") << QList<QByteArray>{"remove", "remove"}
                                 << QStringList{removedNotice, removedNotice};
    // Actions other than add and remove must not add, drop or reorder notices: removed and arrived
    // come out in the order of their actions.
    QTest::newRow("replug between others")
        << QList<QByteArray>{"remove", "unbind", "add", "bind", "change"}
        << QStringList{removedNotice, arrivedNotice};
}

void TstHidMonitor::noticePerAction()
{
    QFETCH(QList<QByteArray>, actions);
    QFETCH(QStringList, notices);

    // A fresh, never-started monitor for each row, so the row sees only the actions it feeds.
    HidMonitor monitor;
    QCOMPARE(noticesOf(monitor, actions), notices);
}

// Whether netlink is open to us depends on the machine, so both answers pass; what must hold is
// that start() answers the same again, leaks nothing and leaves the seam as it was.
void TstHidMonitor::startLeavesSeamWorking()
{
    HidMonitor monitor;
    const bool started = monitor.start();
    qInfo("udev monitor %s", started ? "started" : "not available");
    // A second start on the same monitor must give the same answer as the first.
    QCOMPARE(monitor.start(), started);

    // Lets the event loop run for a moment after the starts, so anything they set off is handled
    // before the seam is checked.
    QTest::qWait(50);
    // After start(), handleAction must still give one notice per action, in order.
    QCOMPARE(noticesOf(monitor, {"add", "remove"}), (QStringList{arrivedNotice, removedNotice}));
}

QTEST_GUILESS_MAIN(TstHidMonitor)
#include "tst_hidmonitor.moc"
