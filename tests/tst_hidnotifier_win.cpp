/*
 * Tests the Windows HidNotifier by building MSG structures from a table of message, wParam and
 * lParam values and passing them to handleNotice. Notices are expected only from WM_DEVICECHANGE
 * carrying DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE, whatever lParam holds. Other
 * device-change codes, and those same codes sent with other messages, must give nothing. A second
 * case checks that start() succeeds and leaves the parent window native.
 */
#include "hidnotifier.h"

#include <QStringList>
#include <QWidget>
#include <QtTest>

#include <windows.h>

#include <dbt.h>

// Carries a message's three fields through the QTest data table; noticePerMessage copies them into
// a MSG.
struct NativeMessage
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Lets NativeMessage be a column type in the data table.
Q_DECLARE_METATYPE(NativeMessage)

namespace {

const QString arrivedNotice = QStringLiteral("arrived");
const QString removedNotice = QStringLiteral("removed");

} // namespace

// Run with Qt's windows platform, so that the window is a native one.
class TstHidNotifier : public QObject
{
    Q_OBJECT

private slots:
    void noticePerMessage_data();
    void noticePerMessage();
    void startRegistersTheNativeWindow();
};

void TstHidNotifier::noticePerMessage_data()
{
    QTest::addColumn<NativeMessage>("message");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("arrival") << NativeMessage{WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0} << QStringList{arrivedNotice};
    QTest::newRow("removal") << NativeMessage{WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0}
                             << QStringList{removedNotice};
    // A nonzero lParam must not change the notice; the message and wParam alone decide it.
    QTest::newRow("arrival naming a device") << NativeMessage{WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0x1234}
                                             << QStringList{arrivedNotice};
    QTest::newRow("query remove") << NativeMessage{WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, 0} << QStringList{};
    QTest::newRow("remove pending") << NativeMessage{WM_DEVICECHANGE, DBT_DEVICEREMOVEPENDING, 0} << QStringList{};
    QTest::newRow("device nodes changed") << NativeMessage{WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0} << QStringList{};
    // The arrival and removal codes count only when the message is WM_DEVICECHANGE.
    QTest::newRow("arrival code in another message") << NativeMessage{WM_PAINT, DBT_DEVICEARRIVAL, 0} << QStringList{};
    QTest::newRow("removal code in another message") << NativeMessage{WM_USER, DBT_DEVICEREMOVECOMPLETE, 0}
                                                     << QStringList{};
}

void TstHidNotifier::noticePerMessage()
{
    QFETCH(NativeMessage, message);
    QFETCH(QStringList, notices);

    QWidget window;
    HidNotifier notifier(&window);
    QStringList seen;
    connect(&notifier, &HidNotifier::arrived, [&seen] { seen << arrivedNotice; });
    connect(&notifier, &HidNotifier::removed, [&seen] { seen << removedNotice; });
    // Value-initialised, so every field other than the three set below is zero.
    MSG native{};
    native.message = message.message;
    native.wParam = message.wParam;
    native.lParam = message.lParam;
    notifier.handleNotice(&native);
    // seen is empty for every row that expects no notice, so any stray signal fails the compare.
    QCOMPARE(seen, notices);
}

void TstHidNotifier::startRegistersTheNativeWindow()
{
    QWidget window;
    HidNotifier notifier(&window);
    // start() must succeed here, and afterwards the parent must carry Qt::WA_NativeWindow, so it
    // has a native window of its own.
    QVERIFY(notifier.start(hidInterfaceClassGuid));
    QVERIFY(window.testAttribute(Qt::WA_NativeWindow));
}

QTEST_MAIN(TstHidNotifier)
#include "tst_hidnotifier_win.moc"
