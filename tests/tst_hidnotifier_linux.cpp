/*
 * Tests the Linux HidNotifier by passing udev action strings to handleNotice as C strings and
 * recording its arrived and removed signals in order. The notifier is built with a QWidget as its
 * parent, as it would be inside a window. The table-driven case checks that "add" and "remove"
 * each give one notice and that the other actions shown, the empty one included, give none. The
 * second case calls start() twice with the HID interface class GUID and accepts either answer, as
 * long as both answers match. It then checks that handleNotice still maps actions as before.
 */
#include "hidnotifier.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <QtTest>

namespace {

const QString arrivedNotice = QStringLiteral("arrived");
const QString removedNotice = QStringLiteral("removed");

// The notifier's signals in the order they came.
QStringList noticesOf(HidNotifier &notifier, const QList<QByteArray> &actions)
{
    QStringList notices;
    // Each signal appends its own fixed string, so the two kinds of notice stay in one ordered
    // list.
    QObject::connect(&notifier, &HidNotifier::arrived, [&notices] { notices << arrivedNotice; });
    QObject::connect(&notifier, &HidNotifier::removed, [&notices] { notices << removedNotice; });
    // handleNotice takes a C string, so each action is passed through constData(); the QByteArray
    // it comes from lives through the call.
    for (const QByteArray &action : actions)
        notifier.handleNotice(action.constData());
    return notices;
}

} // namespace

class TstHidNotifier : public QObject
{
    Q_OBJECT

private slots:
    void noticePerAction_data();
    void noticePerAction();
    void startLeavesSeamWorking();
};

void TstHidNotifier::noticePerAction_data()
{
    QTest::addColumn<QList<QByteArray>>("actions");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("add") << QList<QByteArray>{"add"} << QStringList{arrivedNotice};
    QTest::newRow("remove") << QList<QByteArray>{"remove"} << QStringList{removedNotice};
    QTest::newRow("change") << QList<QByteArray>{"change"} << QStringList{};
    QTest::newRow("bind") << QList<QByteArray>{"bind"} << QStringList{};
    QTest::newRow("unbind") << QList<QByteArray>{"unbind"} << QStringList{};
    // An empty string must give no notice.
    QTest::newRow("empty action") << QList<QByteArray>{""} << QStringList{};
    QTest::newRow("two adds") << QList<QByteArray>{"add", "add"}
                              << QStringList{arrivedNotice, arrivedNotice};
    QTest::newRow("two removes") << QList<QByteArray>{"remove", "remove"}
                                 << QStringList{removedNotice, removedNotice};
    // Notices come only from remove and add, in the order of those actions; the unbind, bind and
    // change between them are skipped.
    QTest::newRow("replug between others")
        << QList<QByteArray>{"remove", "unbind", "add", "bind", "change"}
        << QStringList{removedNotice, arrivedNotice};
}

void TstHidNotifier::noticePerAction()
{
    QFETCH(QList<QByteArray>, actions);
    QFETCH(QStringList, notices);

    QWidget window;
    // The window only parents the notifier and is never shown.
    HidNotifier notifier(&window);
    QCOMPARE(noticesOf(notifier, actions), notices);
}

// Whether netlink is open to us depends on the machine, so both answers pass; what must hold is
// that start() answers the same again, leaks nothing and leaves the seam as it was.
void TstHidNotifier::startLeavesSeamWorking()
{
    QWidget window;
    HidNotifier notifier(&window);
    // start() takes the GUID on this platform too; only whether it succeeds is compared, and it is
    // then compared again.
    const bool started = notifier.start(hidInterfaceClassGuid);
    qInfo("udev monitor %s", started ? "started" : "not available");
    QCOMPARE(notifier.start(hidInterfaceClassGuid), started);

    // Lets the event loop run briefly so anything set off by the started monitor is handled before
    // the seam is checked.
    QTest::qWait(50);
    QCOMPARE(noticesOf(notifier, {"add", "remove"}), (QStringList{arrivedNotice, removedNotice}));
}

// QTEST_MAIN rather than the GUI-less form, because the test builds QWidgets and so needs a
// QApplication.
QTEST_MAIN(TstHidNotifier)
#include "tst_hidnotifier_linux.moc"
