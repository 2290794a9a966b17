#include "meterprotocol.h"
#include "parserealtimedata.h"
#include "pollguard.h"
#include "simmeter.h"
#include "simmetertest.h"

#include <QThread>
#include <QtTest>

#include <hidapi.h>

namespace {

// One poll: how the simulated meter answers it, and what the worker reports. As it stands, the
// meter answers both requests in full (12.35 mΩ, auto-ranging, in the 1 kΩ range).
struct PollRow
{
    simmeter::Fault valueFault = simmeter::Fault::None; // a Short value reply keeps 4 bytes
    simmeter::Fault modeFault = simmeter::Fault::None;
    simmeter::Record record{0x39, 0x30, 0x21, 0x04};
    unsigned char rangeCode = 3;
    // What the worker reports: its two read results, and whether it hands on texts, and which.
    int valueRead = 12;
    int modeRead = 11;
    bool finished = true;
    QStringList modes{"自动"};
    QStringList ranges{"1kΩ"};
    QStringList values{"12.35mΩ"};
};

} // namespace

Q_DECLARE_METATYPE(PollRow)

// Stands in for the window: sends poll requests across the thread boundary the same way.
class PollRequester : public QObject
{
    Q_OBJECT

signals:
    void startRealTimeWork(hid_device *device);
};

class TstParseRealTimeData : public SimMeterTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onePoll_data();
    void onePoll();
    void pollsRunInEmissionOrder();
    void guardedPollsSkipClosedHandles();

private:
    struct Poll
    {
        QList<QPair<int, int>> usb;
        QList<QList<QStringList>> finishes;
    };
    Poll poll(hid_device *device, int requests = 1);

    QThread thread;
    ParseRealTimeData *worker = nullptr;
    PollRequester requester;
};

void TstParseRealTimeData::initTestCase()
{
    worker = new ParseRealTimeData;
    worker->moveToThread(&thread);
    connect(&requester, &PollRequester::startRealTimeWork, worker, &ParseRealTimeData::doRealTimeWork);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
}

void TstParseRealTimeData::cleanupTestCase()
{
    thread.quit();
    thread.wait();
}

TstParseRealTimeData::Poll TstParseRealTimeData::poll(hid_device *device, int requests)
{
    Poll result;
    QObject relay; // lives in this thread, so the worker's signals reach it queued
    connect(worker, &ParseRealTimeData::signalUsb, &relay,
            [&result](int value, int mode) { result.usb.append({value, mode}); });
    connect(worker, &ParseRealTimeData::finish, &relay,
            [&result](const QStringList &modes, const QStringList &ranges, const QStringList &values) {
                result.finishes.append({modes, ranges, values});
            });
    for (int i = 0; i < requests; ++i)
        emit requester.startRealTimeWork(device);
    // Once the worker has run everything queued before this call, every signal it emitted is
    // already posted to this thread.
    QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(&relay);
    return result;
}

void TstParseRealTimeData::onePoll_data()
{
    using simmeter::Fault;
    QTest::addColumn<PollRow>("row");

    // Each row is the poll the meter answers in full, with what the row changes.
    auto addRow = [](const char *name, void (*change)(PollRow &)) {
        PollRow row;
        change(row);
        QTest::newRow(name) << row;
    };
    addRow("everything valid", [](PollRow &) {});
    addRow("value read error", [](PollRow &row) {
        row.valueFault = Fault::ReadError;
        row.valueRead = -1;
        row.finished = false;
    });
    addRow("mode read error", [](PollRow &row) {
        row.modeFault = Fault::ReadError;
        row.modeRead = -1;
        row.finished = false;
    });
    addRow("value timed out", [](PollRow &row) {
        row.valueFault = Fault::Silent;
        row.valueRead = 0;
        row.values.clear();
    });
    addRow("both timed out", [](PollRow &row) {
        row.valueFault = Fault::Silent;
        row.modeFault = Fault::Silent;
        row.valueRead = 0;
        row.modeRead = 0;
        row.modes.clear();
        row.ranges.clear();
        row.values.clear();
    });
    addRow("value reply wrong marker", [](PollRow &row) {
        row.valueFault = Fault::WrongMarker;
        row.values.clear();
    });
    addRow("value reply wrong type", [](PollRow &row) {
        row.valueFault = Fault::WrongType;
        row.values.clear();
    });
    addRow("undefined unit", [](PollRow &row) {
        row.record = {0x10, 0x27, 0x13, 0x02};
        row.finished = false;
    });
    addRow("overload with undefined unit", [](PollRow &row) {
        row.record = {0xF8, 0x2A, 0x13, 0x00};
        row.values = QStringList{"OL"};
    });
    addRow("mode reply wrong byte 6", [](PollRow &row) {
        row.modeFault = Fault::WrongModeByte;
        row.modes.clear();
        row.ranges.clear();
    });
    addRow("range code 0", [](PollRow &row) {
        row.rangeCode = 0;
        row.ranges = QStringList{QString()};
    });
    addRow("range code 11", [](PollRow &row) {
        row.rangeCode = 11;
        row.ranges = QStringList{QString()};
    });
    addRow("short value reply", [](PollRow &row) {
        row.valueFault = Fault::Short;
        row.valueRead = 4;
        row.values.clear();
    });
}

void TstParseRealTimeData::onePoll()
{
    QFETCH(PollRow, row);

    simmeter::setValueRecord(row.record);
    simmeter::setModeRange(0x01, row.rangeCode);
    simmeter::setReplyFault(simmeter::commandReadValue, {row.valueFault, 4});
    simmeter::setReplyFault(simmeter::commandReadMode, {row.modeFault, 0});
    hid_device *device = hid_open(meterVendorId, meterProductId, nullptr);
    QVERIFY(device);

    const Poll result = poll(device);
    hid_close(device);

    QCOMPARE(result.usb, (QList<QPair<int, int>>{{row.valueRead, row.modeRead}}));
    QCOMPARE(result.finishes.size(), row.finished ? 1 : 0);
    if (row.finished)
        QCOMPARE(result.finishes.first(), (QList<QStringList>{row.modes, row.ranges, row.values}));

    // Both requests go out and both replies are read on every poll, whatever came back.
    const auto frames = simmeter::writtenFrames();
    QCOMPARE(frames.size(), std::size_t(2));
    QCOMPARE(frames[0].bytes.back(), cmdReadValue.back());
    QCOMPARE(frames[1].bytes.back(), cmdReadMode.back());
    QCOMPARE(frames[0].length, std::size_t(7));
    QCOMPARE(frames[1].length, std::size_t(7));
    const auto reads = simmeter::readCalls();
    QCOMPARE(reads.size(), std::size_t(2));
    QCOMPARE(reads[0].length, valueReplyLength);
    QCOMPARE(reads[1].length, modeRangeReplyLength);
    QCOMPARE(reads[0].timeoutMs, hidReadTimeoutMs);
    QCOMPARE(reads[1].timeoutMs, hidReadTimeoutMs);
    QCOMPARE(simmeter::initCalls(), 1);
}

void TstParseRealTimeData::pollsRunInEmissionOrder()
{
    simmeter::setValueRecord({0x39, 0x30, 0x21, 0x04});
    simmeter::setModeRange(0x00, 0x0A);
    hid_device *device = hid_open(meterVendorId, meterProductId, nullptr);
    QVERIFY(device);

    const Poll result = poll(device, 3);
    hid_close(device);

    QCOMPARE(result.usb.size(), 3);
    QCOMPARE(result.finishes.size(), 3);
    for (const auto &finish : result.finishes)
        QCOMPARE(finish, (QList<QStringList>{{"手动"}, {"100μΩ"}, {"12.35mΩ"}}));
    const auto frames = simmeter::writtenFrames();
    QCOMPARE(frames.size(), std::size_t(6));
    for (std::size_t i = 0; i < frames.size(); ++i)
        QCOMPARE(frames[i].bytes.back(), i % 2 == 0 ? cmdReadValue.back() : cmdReadMode.back());
}

// With a guard, a request queued before its handle was closed goes without touching the meter
// and without a signal; the requests for the handle opened next are polled.
void TstParseRealTimeData::guardedPollsSkipClosedHandles()
{
    PollGuard guard;
    worker->setPollGuard(&guard);
    hid_device *closed = guard.open();
    QVERIFY(closed);
    guard.pollQueued(closed);
    guard.pollQueued(closed);
    guard.close(closed);
    hid_device *open = guard.open();
    QVERIFY(open);
    guard.pollQueued(open);

    Poll result = poll(closed, 2);
    result.usb += poll(open).usb;
    worker->setPollGuard(nullptr);
    guard.close(open);

    QCOMPARE(result.usb.size(), 1);
    const auto frames = simmeter::writtenFrames();
    QCOMPARE(frames.size(), std::size_t(2));
    QVERIFY(frames[0].handle == open && frames[1].handle == open);
}

QTEST_GUILESS_MAIN(TstParseRealTimeData)
#include "tst_parserealtimedata.moc"
