#include "meterprotocol.h"
#include "parserealtimedata.h"
#include "pollguard.h"
#include "simmeter.h"
#include "simmetertest.h"

#include <QThread>
#include <QtTest>

#include <hidapi.h>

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
    QTest::addColumn<int>("valueFault");
    QTest::addColumn<int>("modeFault");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("rangeCode");
    QTest::addColumn<int>("valueResult");
    QTest::addColumn<int>("modeResult");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<QStringList>("values");

    const QByteArray reading = QByteArray::fromHex("39302104");
    const QStringList auto_{"自动"};
    const QStringList range1k{"1kΩ"};
    const QStringList value{"12.35mΩ"};
    const QStringList none;
    auto fault = [](Fault kind) { return int(kind); };

    QTest::newRow("everything valid") << fault(Fault::None) << fault(Fault::None) << reading << 3
                                      << 12 << 11 << true << auto_ << range1k << value;
    QTest::newRow("value read error") << fault(Fault::ReadError) << fault(Fault::None) << reading << 3
                                      << -1 << 11 << false << none << none << none;
    QTest::newRow("mode read error") << fault(Fault::None) << fault(Fault::ReadError) << reading << 3
                                     << 12 << -1 << false << none << none << none;
    QTest::newRow("value timed out") << fault(Fault::Silent) << fault(Fault::None) << reading << 3
                                     << 0 << 11 << true << auto_ << range1k << none;
    QTest::newRow("both timed out") << fault(Fault::Silent) << fault(Fault::Silent) << reading << 3
                                    << 0 << 0 << true << none << none << none;
    QTest::newRow("value reply wrong marker") << fault(Fault::WrongMarker) << fault(Fault::None) << reading << 3
                                              << 12 << 11 << true << auto_ << range1k << none;
    QTest::newRow("value reply wrong type") << fault(Fault::WrongType) << fault(Fault::None) << reading << 3
                                            << 12 << 11 << true << auto_ << range1k << none;
    QTest::newRow("undefined unit") << fault(Fault::None) << fault(Fault::None) << QByteArray::fromHex("10271302")
                                    << 3 << 12 << 11 << false << none << none << none;
    QTest::newRow("overload with undefined unit")
        << fault(Fault::None) << fault(Fault::None) << QByteArray::fromHex("F82A1300") << 3 << 12 << 11 << true
        << auto_ << range1k << QStringList{"OL"};
    QTest::newRow("mode reply wrong byte 6") << fault(Fault::None) << fault(Fault::WrongModeByte) << reading << 3
                                             << 12 << 11 << true << none << none << value;
    QTest::newRow("range code 0") << fault(Fault::None) << fault(Fault::None) << reading << 0
                                  << 12 << 11 << true << auto_ << QStringList{QString()} << value;
    QTest::newRow("range code 11") << fault(Fault::None) << fault(Fault::None) << reading << 11
                                   << 12 << 11 << true << auto_ << QStringList{QString()} << value;
    QTest::newRow("short value reply") << int(Fault::Short) << fault(Fault::None) << reading << 3
                                       << 4 << 11 << true << auto_ << range1k << none;
}

void TstParseRealTimeData::onePoll()
{
    QFETCH(int, valueFault);
    QFETCH(int, modeFault);
    QFETCH(QByteArray, record);
    QFETCH(int, rangeCode);
    QFETCH(int, valueResult);
    QFETCH(int, modeResult);
    QFETCH(bool, finished);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, ranges);
    QFETCH(QStringList, values);

    simmeter::setValueRecord({static_cast<unsigned char>(record[0]), static_cast<unsigned char>(record[1]),
                              static_cast<unsigned char>(record[2]), static_cast<unsigned char>(record[3])});
    simmeter::setModeRange(0x01, static_cast<unsigned char>(rangeCode));
    simmeter::setReplyFault(simmeter::commandReadValue, {simmeter::Fault(valueFault), 4});
    simmeter::setReplyFault(simmeter::commandReadMode, {simmeter::Fault(modeFault), 0});
    hid_device *device = hid_open(meterVendorId, meterProductId, nullptr);
    QVERIFY(device);

    const Poll result = poll(device);
    hid_close(device);

    QCOMPARE(result.usb, (QList<QPair<int, int>>{{valueResult, modeResult}}));
    QCOMPARE(result.finishes.size(), finished ? 1 : 0);
    if (finished)
        QCOMPARE(result.finishes.first(), (QList<QStringList>{modes, ranges, values}));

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
