/*
 * Exercises the simulated meter through the same hidapi calls a client makes: each test function
 * opens handles, writes frames built by request(), reads replies with read() or drain(), and
 * compares results and bytes against fixed hex replies or against the layout
 * simmeter::downloadReports builds. Setters configure faults, delays, time scale and attachment
 * before the calls, and the recorders (writtenFrames, readCalls, nonblockingCalls, the call
 * counters and misuse) are checked afterwards. Tests that need one call to overlap another start a
 * std::thread and wait on callsUnderway before making the overlapping call. Misuse a test causes
 * on purpose is taken with takeMisuse, so the inherited cleanup does not fail it. main also runs
 * this executable in child modes, which childProcess starts to check the process exit code and the
 * base class's fixture behaviour.
 */
#include "simmeter.h"
#include "simmetertest.h"

#include <hidapi.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <functional>
#include <thread>

using HandleAction = std::function<void(hid_device *)>;
// These let a std::function action and a simmeter::Fault be QtTest data column types that QFETCH
// can read back.
Q_DECLARE_METATYPE(HandleAction)
Q_DECLARE_METATYPE(simmeter::Fault)

namespace {

// The only vendor and product IDs hid_open accepts; opensOnlyTheAttachedMeter shows that one step
// away from either fails.
constexpr unsigned short vendorId = 0x1A86;
constexpr unsigned short productId = 0xE429;
constexpr int reportSize = 64;
// Byte 0 of every reply these tests read, and byte 0 of each download report after the first,
// which carries no stream byte.
constexpr unsigned char skippedByte = 0xEE;
// Far longer than any wait of a loaded machine, for the thread that makes the overlapping call;
// the hold ends once that call has come.
constexpr int overlapHoldMs = 5000;
// How long waitForCallUnderway polls before giving up; far longer than another thread should ever
// take to enter its call.
constexpr int underwayWaitMs = 10000;
// childProcess sets it in the environment of the copy of this executable it starts; main reads it
// to pick the child run.
constexpr const char *childModeVariable = "SIMMETER_CHILD_MODE";

// Builds a seven-byte request frame whose byte 6 is the command code, as the header names it. For
// example request(commandQuery) is 00 05 AB CD 05 00 08, the frame recordsCalls finds in
// writtenFrames.
QByteArray request(unsigned char command)
{
    return QByteArray::fromHex("0005ABCD0500") + char(command);
}

// Returns hid_write's result unchanged: the frame length on success, -1 on a closed handle or
// after the meter was unplugged.
int write(hid_device *dev, const QByteArray &frame)
{
    return hid_write(dev, reinterpret_cast<const unsigned char *>(frame.constData()), std::size_t(frame.size()));
}

int write(hid_device *dev, unsigned char command)
{
    return write(dev, request(command));
}

struct Read
{
    int result;
    QByteArray bytes; // the delivered bytes only
};

// Reads at most length bytes, with time-out 0 by default so it returns at once. bytes keeps only
// the delivered prefix: std::max turns a result of 0 or -1 into an empty QByteArray.
Read read(hid_device *dev, int length = reportSize, int timeoutMs = 0)
{
    QByteArray buffer(length, '\0');
    const int result = hid_read_timeout(dev, reinterpret_cast<unsigned char *>(buffer.data()),
                                        std::size_t(length), timeoutMs);
    return {result, buffer.left(std::max(result, 0))};
}

// Passes no serial number; hid_open returns null while the meter is unplugged.
hid_device *openMeter()
{
    return hid_open(vendorId, productId, nullptr);
}

QByteArray bytesOf(const std::array<unsigned char, 64> &report)
{
    return QByteArray(reinterpret_cast<const char *>(report.data()), int(report.size()));
}

// Takes the first four bytes, so the caller must pass at least four.
simmeter::Record recordOf(const QByteArray &bytes)
{
    return {static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
            static_cast<unsigned char>(bytes[2]), static_cast<unsigned char>(bytes[3])};
}

// Stored reading k carries k in its first two bytes, so that order and straddling show.
std::vector<simmeter::Record> numberedRecords(int count)
{
    std::vector<simmeter::Record> records;
    // Reading k carries k low byte first: k = 300 gives 2C 01 21 04; the last two bytes are the
    // same for every reading.
    for (int k = 0; k < count; ++k)
        records.push_back({static_cast<unsigned char>(k & 0xFF), static_cast<unsigned char>(k >> 8), 0x21, 0x04});
    return records;
}

// Concatenates the reports downloadReports lays out, giving reports × 64 bytes: what drain
// collects from a download that has no delivery fault.
QByteArray downloadBytes(const std::vector<simmeter::Record> &records, bool wrongTrailer = false)
{
    QByteArray all;
    for (const auto &report : simmeter::downloadReports(records, wrongTrailer))
        all += bytesOf(report);
    return all;
}

// Every report the handle has ready, as the read results and the bytes delivered.
QList<int> drain(hid_device *dev, QByteArray *delivered)
{
    // Every result is kept, including -1, and the loop goes on after an error; only a read that
    // returns 0 ends it, so the list always ends in 0.
    QList<int> results;
    for (;;) {
        const Read r = read(dev);
        results << r.result;
        if (r.result == 0)
            return results;
        *delivered += r.bytes;
    }
}

// Converts recorded misuse to QStrings so tests can compare and print them with QtTest.
QStringList messagesOf(const std::vector<std::string> &misuse)
{
    QStringList messages;
    for (const std::string &message : misuse)
        messages << QString::fromStdString(message);
    return messages;
}

// Until another thread's call is under way, so that a call made now overlaps it.
bool waitForCallUnderway()
{
    // qWaitFor polls the predicate while processing events until it holds or underwayWaitMs pass;
    // false means the other thread's call never began, and callers then skip their overlapping
    // call and fail after joining.
    return QTest::qWaitFor([] { return simmeter::callsUnderway() > 0; }, underwayWaitMs);
}

} // namespace

// Declares no init() or cleanup() of its own, so SimMeterTest's run around each function below:
// every one starts from a reset meter and fails on misuse it leaves untaken.
class TstSimMeter : public SimMeterTest
{
    Q_OBJECT

private slots:
    void opensOnlyTheAttachedMeter_data();
    void opensOnlyTheAttachedMeter();
    void replyBytes_data();
    void replyBytes();
    void readCopiesAtMostItsBuffer_data();
    void readCopiesAtMostItsBuffer();
    void framesThatAreNoRequestGetNoReply_data();
    void framesThatAreNoRequestGetNoReply();
    void downloadLayout_data();
    void downloadLayout();
    void downloadArrivesAsItsReports();
    void replyReachesEveryOpenHandle();
    void replyFaults_data();
    void replyFaults();
    void garbageReplacesTheReply_data();
    void garbageReplacesTheReply();
    void faultLastsUntilChanged();
    void downloadDeliveryFaults_data();
    void downloadDeliveryFaults();
    void downloadContentFaults_data();
    void downloadContentFaults();
    void silence_data();
    void silence();
    void delayedReply_data();
    void delayedReply();
    void timeScaleShortensDelaysAndTimeouts_data();
    void timeScaleShortensDelaysAndTimeouts();
    void readFollowsBlockingMode_data();
    void readFollowsBlockingMode();
    void writeOnOtherHandleWakesWaitingRead();
    void unplugFailsOpenHandles();
    void recordsCalls();
    void callLogNamesEveryCallAndItsBytes();
    void resetRestoresDefaults();
    void resetFailsACallStillInside();
    void misuse_data();
    void misuse();
    void overlappingCalls_data();
    void overlappingCalls();
    void childProcess_data();
    void childProcess();
};

// Each row changes one condition of the first row: 0x1A87 is one above the vendor ID, 0xE428 one
// below the product ID.
void TstSimMeter::opensOnlyTheAttachedMeter_data()
{
    QTest::addColumn<bool>("attached");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<bool>("withSerial");
    QTest::addColumn<bool>("opens");

    QTest::newRow("meter attached") << true << int(vendorId) << int(productId) << false << true;
    QTest::newRow("meter unplugged") << false << int(vendorId) << int(productId) << false << false;
    QTest::newRow("other vendor") << true << 0x1A87 << int(productId) << false << false;
    QTest::newRow("other product") << true << int(vendorId) << 0xE428 << false << false;
    QTest::newRow("serial number given") << true << int(vendorId) << int(productId) << true << false;
}

void TstSimMeter::opensOnlyTheAttachedMeter()
{
    QFETCH(bool, attached);
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(bool, withSerial);
    QFETCH(bool, opens);

    simmeter::setAttached(attached);
    hid_device *dev = hid_open(static_cast<unsigned short>(vendor), static_cast<unsigned short>(product),
                               withSerial ? L"0001" : nullptr);

    QCOMPARE(dev != nullptr, opens);
    QCOMPARE(simmeter::openHandleCount(), opens ? 1 : 0);
    // hid_error(nullptr) asks for the global error text, which reads Success after a successful
    // open and something else after a failed one.
    QCOMPARE(QString::fromWCharArray(hid_error(nullptr)) == QLatin1String("Success"), opens);
}

// Expected bytes are the start of the 64-byte reply. The status reply carries the count low byte
// first in bytes 7 and 8: 499 is 0x01F3, so F3 01; the override 65535 replaces the three stored
// readings with FF FF. The value reply copies the record into bytes 6 to 9; the mode reply puts
// the ranging flag and range code in bytes 7 and 8, so manual range 10 shows 00 0A.
void TstSimMeter::replyBytes_data()
{
    QTest::addColumn<unsigned char>("command");
    QTest::addColumn<int>("storedRecords");
    QTest::addColumn<int>("countOverride");
    QTest::addColumn<QByteArray>("valueRecord");
    QTest::addColumn<int>("rangingFlag");
    QTest::addColumn<int>("rangeCode");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray zeros = QByteArray::fromHex("00000000");
    QTest::newRow("status, no readings") << simmeter::commandQuery << 0 << -1 << zeros << 1 << 1
                                         << QByteArray::fromHex("EEABCDEEEE54080000EEEE");
    QTest::newRow("status, 499 readings") << simmeter::commandQuery << 499 << -1 << zeros << 1 << 1
                                          << QByteArray::fromHex("EEABCDEEEE5408F301EEEE");
    QTest::newRow("status, count overridden") << simmeter::commandQuery << 3 << 65535 << zeros << 1 << 1
                                              << QByteArray::fromHex("EEABCDEEEE5408FFFFEEEE");
    QTest::newRow("value") << simmeter::commandReadValue << 0 << -1 << QByteArray::fromHex("39302104") << 1 << 1
                           << QByteArray::fromHex("EEABCDEEEE5239302104EEEE");
    QTest::newRow("mode, automatic range 1") << simmeter::commandReadMode << 0 << -1 << zeros << 1 << 1
                                             << QByteArray::fromHex("EEABCDEEEE540A0101EEEE");
    QTest::newRow("mode, manual range 10") << simmeter::commandReadMode << 0 << -1 << zeros << 0 << 10
                                           << QByteArray::fromHex("EEABCDEEEE540A000AEEEE");
}

void TstSimMeter::replyBytes()
{
    QFETCH(unsigned char, command);
    QFETCH(int, storedRecords);
    QFETCH(int, countOverride);
    QFETCH(QByteArray, valueRecord);
    QFETCH(int, rangingFlag);
    QFETCH(int, rangeCode);
    QFETCH(QByteArray, expected);

    simmeter::setStoredRecords(numberedRecords(storedRecords));
    simmeter::setStatusCountOverride(countOverride);
    simmeter::setValueRecord(recordOf(valueRecord));
    simmeter::setModeRange(static_cast<unsigned char>(rangingFlag), static_cast<unsigned char>(rangeCode));
    hid_device *dev = openMeter();

    // 7 is the length of every request frame; the read asks only for expected.size() bytes of the
    // 64-byte report.
    QCOMPARE(write(dev, command), 7);
    const Read reply = read(dev, expected.size());

    QCOMPARE(reply.result, expected.size());
    QCOMPARE(reply.bytes.toHex(), expected.toHex());
}

// The reply is one 64-byte report: a smaller buffer gets its first bytes, a larger one gets only
// 64, and an empty buffer gets none.
void TstSimMeter::readCopiesAtMostItsBuffer_data()
{
    QTest::addColumn<int>("bufferLength");
    QTest::addColumn<int>("result");

    QTest::newRow("status length") << 11 << 11;
    QTest::newRow("whole report") << 64 << 64;
    QTest::newRow("buffer larger than the report") << 100 << 64;
    QTest::newRow("empty buffer") << 0 << 0;
}

void TstSimMeter::readCopiesAtMostItsBuffer()
{
    QFETCH(int, bufferLength);
    QFETCH(int, result);

    hid_device *dev = openMeter();
    write(dev, simmeter::commandQuery);
    QByteArray buffer(bufferLength, '\0');
    QCOMPARE(hid_read_timeout(dev, reinterpret_cast<unsigned char *>(buffer.data()), std::size_t(bufferLength), 0),
             result);

    // Bytes past the result keep the zero the buffer was filled with, and the next read returns 0:
    // the rest of the report is dropped rather than kept, even when the buffer was empty.
    QCOMPARE(buffer.mid(result), QByteArray(bufferLength - result, '\0'));
    QCOMPARE(read(dev).result, 0);
}

void TstSimMeter::framesThatAreNoRequestGetNoReply_data()
{
    QTest::addColumn<QByteArray>("frame");

    // Each row differs from a valid query frame in one way: command 06, one byte short, one byte
    // extra, byte 0 set to 01, or byte 3 changed from CD to CE.
    QTest::newRow("unknown command") << QByteArray::fromHex("0005ABCD050006");
    QTest::newRow("six bytes") << QByteArray::fromHex("0005ABCD0500");
    QTest::newRow("eight bytes") << QByteArray::fromHex("0005ABCD05000800");
    QTest::newRow("report number 1") << QByteArray::fromHex("0105ABCD050008");
    QTest::newRow("wrong fixed byte") << QByteArray::fromHex("0005ABCE050008");
}

void TstSimMeter::framesThatAreNoRequestGetNoReply()
{
    QFETCH(QByteArray, frame);

    hid_device *dev = openMeter();

    // The write still reports the whole frame and is recorded byte for byte, but nothing is queued
    // for reading.
    QCOMPARE(write(dev, frame), frame.size());
    QCOMPARE(read(dev).result, 0);
    const auto written = simmeter::writtenFrames();
    QCOMPARE(written.size(), std::size_t(1));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(written[0].bytes.data()), int(written[0].bytes.size())),
             frame);
}

// The stream is an 8-byte header, 4 bytes per reading from stream index 8, then a two-byte trailer
// worth 4·N + 5, low byte first. Report 0 carries stream bytes 0 to 63; each later report starts
// with skippedByte and carries 63 more, so stream index s ≥ 64 sits at buffer index 64·r + 1 + (s
// − 64) mod 63 with r = 1 + (s − 64) / 63.
void TstSimMeter::downloadLayout_data()
{
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("wrongTrailer");
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("trailerLow");  // buffer index
    QTest::addColumn<int>("trailerHigh"); // buffer index
    QTest::addColumn<int>("trailer");

    QTest::newRow("no readings") << 0 << false << 1 << 8 << 9 << 5;
    QTest::newRow("1 reading") << 1 << false << 1 << 12 << 13 << 9;
    // 13 readings end at stream index 59, so the trailer at 60 and 61 still fits report 0; 14 push
    // it to stream 64 and 65, buffer 65 and 66 past the skipped byte.
    QTest::newRow("13 readings, one report full") << 13 << false << 1 << 60 << 61 << 57;
    QTest::newRow("14 readings, trailer in report 1") << 14 << false << 2 << 65 << 66 << 61;
    // 30 readings put the trailer at stream 128: r = 2, offset 1, so buffer 2·64 + 1 + 1 = 130;
    // its value is 4·30 + 5 = 125.
    QTest::newRow("30 readings, record across report 2") << 30 << false << 3 << 130 << 131 << 125;
    // The trailer sits at stream 252 and 253: 252 is the last byte of report 3 (buffer 255), 253
    // the first stream byte of report 4 (buffer 257), past the skipped byte at 256.
    QTest::newRow("61 readings, trailer across reports") << 61 << false << 5 << 255 << 257 << 249;
    // Trailer at stream 2004: r = 31, offset 50, so buffer 31·64 + 1 + 50 = 2035; its value is
    // 4·499 + 5 = 2001.
    QTest::newRow("499 readings") << 499 << false << 32 << 2035 << 2036 << 2001;
    // wrongTrailer adds one to the value: 62 in place of 61.
    QTest::newRow("14 readings, wrong trailer") << 14 << true << 2 << 65 << 66 << 62;
}

void TstSimMeter::downloadLayout()
{
    QFETCH(int, readings);
    QFETCH(bool, wrongTrailer);
    QFETCH(int, reports);
    QFETCH(int, trailerLow);
    QFETCH(int, trailerHigh);
    QFETCH(int, trailer);

    const std::vector<simmeter::Record> records = numberedRecords(readings);
    const QByteArray buffer = downloadBytes(records, wrongTrailer);

    // Rebuilds the stream from report 0 whole and every later report without its skipped byte, so
    // reading k is checked at stream index 8 + 4k even where it straddles two reports.
    QCOMPARE(buffer.size(), reports * reportSize);
    QByteArray stream = buffer.left(reportSize);
    for (int r = 1; r < reports; ++r) {
        QCOMPARE(quint8(buffer[r * reportSize]), skippedByte);
        stream += buffer.mid(r * reportSize + 1, reportSize - 1);
    }
    QCOMPARE(quint8(buffer[1]), quint8(0xAB));
    QCOMPARE(quint8(buffer[2]), quint8(0xCD));
    QCOMPARE(quint8(buffer[5]), quint8(0x53));
    for (int i : {0, 3, 4, 6, 7})
        QVERIFY(buffer[i] != '\0');
    for (int k = 0; k < readings; ++k)
        QCOMPARE(recordOf(stream.mid(8 + 4 * k, 4)), records[std::size_t(k)]);
    QCOMPARE(quint8(buffer[trailerLow]), quint8(trailer & 0xFF));
    QCOMPARE(quint8(buffer[trailerHigh]), quint8(trailer >> 8));
    // Everything after the trailer up to the end of the last report is zero.
    QCOMPARE(buffer.mid(trailerHigh + 1), QByteArray(buffer.size() - trailerHigh - 1, '\0'));
}

void TstSimMeter::downloadArrivesAsItsReports()
{
    // 30 readings take three reports, so drain sees three full reads and then 0, and their bytes
    // equal the layout downloadReports gives.
    const std::vector<simmeter::Record> records = numberedRecords(30);
    simmeter::setStoredRecords(records);
    hid_device *dev = openMeter();

    write(dev, simmeter::commandReadBack);
    QByteArray delivered;

    QCOMPARE(drain(dev, &delivered), (QList<int>{64, 64, 64, 0}));
    QCOMPARE(delivered, downloadBytes(records));
}

void TstSimMeter::replyReachesEveryOpenHandle()
{
    hid_device *writer = openMeter();
    hid_device *other = openMeter();
    // Closed before the request, so it gets nothing; it is not read here, as a read on a closed
    // handle is misuse.
    hid_device *closed = openMeter();
    hid_close(closed);

    write(writer, simmeter::commandQuery);
    // Opened after the reply was queued, so its queue starts empty.
    hid_device *openedLater = openMeter();

    QCOMPARE(read(writer).result, 64);
    QCOMPARE(read(other).result, 64);
    QCOMPARE(read(openedLater).result, 0);
    // Each open handle got one copy: the writer's second read finds nothing.
    QCOMPARE(read(writer).result, 0);
}

// expected is what an 11-byte read returns. Short cuts the report itself, so the read returns 4
// though it has room for 11. In these rows WrongType puts in byte 5 the value another reply
// carries there: the value reply's 52 into status and mode, the status reply's 54 into value.
// WrongModeByte changes byte 6 of the mode reply only and leaves the status reply as it is.
void TstSimMeter::replyFaults_data()
{
    QTest::addColumn<unsigned char>("command");
    QTest::addColumn<simmeter::Fault>("kind");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("expected");

    using simmeter::Fault;
    QTest::newRow("status silent") << simmeter::commandQuery << Fault::Silent << 0 << 0 << QByteArray();
    QTest::newRow("value read error") << simmeter::commandReadValue << Fault::ReadError << 0 << -1 << QByteArray();
    QTest::newRow("status cut to 4 bytes")
        << simmeter::commandQuery << Fault::Short << 4 << 4 << QByteArray::fromHex("EEABCDEE");
    QTest::newRow("status wrong marker") << simmeter::commandQuery << Fault::WrongMarker << 0 << 11
                                         << QByteArray::fromHex("EEAACDEEEE54080000EEEE");
    QTest::newRow("status wrong type") << simmeter::commandQuery << Fault::WrongType << 0 << 11
                                       << QByteArray::fromHex("EEABCDEEEE52080000EEEE");
    QTest::newRow("value wrong type") << simmeter::commandReadValue << Fault::WrongType << 0 << 11
                                      << QByteArray::fromHex("EEABCDEEEE5400000000EE");
    QTest::newRow("mode wrong type") << simmeter::commandReadMode << Fault::WrongType << 0 << 11
                                     << QByteArray::fromHex("EEABCDEEEE520A0101EEEE");
    QTest::newRow("mode wrong mode byte") << simmeter::commandReadMode << Fault::WrongModeByte << 0 << 11
                                          << QByteArray::fromHex("EEABCDEEEE54080101EEEE");
    QTest::newRow("status ignores wrong mode byte") << simmeter::commandQuery << Fault::WrongModeByte << 0 << 11
                                                    << QByteArray::fromHex("EEABCDEEEE54080000EEEE");
}

void TstSimMeter::replyFaults()
{
    QFETCH(unsigned char, command);
    QFETCH(simmeter::Fault, kind);
    QFETCH(int, length);
    QFETCH(int, result);
    QFETCH(QByteArray, expected);

    simmeter::setReplyFault(command, {kind, std::size_t(length)});
    hid_device *dev = openMeter();
    write(dev, command);
    const Read reply = read(dev, 11);

    QCOMPARE(reply.result, result);
    QCOMPARE(reply.bytes.toHex(), expected.toHex());
    // Whatever the fault, at most one report was queued for the request, so the next read finds
    // nothing.
    QCOMPARE(read(dev).result, 0);
}

// Garbage stands in for the whole reply: the empty vector makes the read return 0, three bytes
// come back as three, and 70 bytes are cut to 11 by an 11-byte read or to 64 by the meter when the
// read has room for 100.
void TstSimMeter::garbageReplacesTheReply_data()
{
    QTest::addColumn<unsigned char>("command");
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<int>("readLength");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray long70(70, '\x5A');
    QTest::newRow("empty report") << simmeter::commandReadValue << QByteArray() << 12 << QByteArray();
    QTest::newRow("three bytes") << simmeter::commandReadMode << QByteArray::fromHex("01ABFF") << 11
                                 << QByteArray::fromHex("01ABFF");
    QTest::newRow("cut by the read") << simmeter::commandQuery << long70 << 11 << long70.left(11);
    QTest::newRow("cut to a report") << simmeter::commandQuery << long70 << 100 << long70.left(reportSize);
}

void TstSimMeter::garbageReplacesTheReply()
{
    QFETCH(unsigned char, command);
    QFETCH(QByteArray, garbage);
    QFETCH(int, readLength);
    QFETCH(QByteArray, expected);

    // The explicit ReplyFault constructor takes the bytes and sets the kind to Garbage.
    simmeter::setReplyFault(command, simmeter::ReplyFault({garbage.begin(), garbage.end()}));
    hid_device *dev = openMeter();
    write(dev, command);
    const Read reply = read(dev, readLength);

    QCOMPARE(reply.result, expected.size());
    QCOMPARE(reply.bytes.toHex(), expected.toHex());
    QCOMPARE(read(dev).result, 0);
}

void TstSimMeter::faultLastsUntilChanged()
{
    simmeter::setReplyFault(simmeter::commandQuery, {simmeter::Fault::Silent, 0});
    hid_device *dev = openMeter();

    write(dev, simmeter::commandQuery);
    // Neither silent query queues anything, so the read after them returns 0.
    write(dev, simmeter::commandQuery);
    QCOMPARE(read(dev).result, 0);
    // The fault belongs to one command: the value reply still comes.
    write(dev, simmeter::commandReadValue);
    QCOMPARE(read(dev).result, 64);
    // {} builds a ReplyFault of Fault::None, which ends the query's fault.
    simmeter::setReplyFault(simmeter::commandQuery, {});
    write(dev, simmeter::commandQuery);
    QCOMPARE(read(dev).result, 64);
}

// With 30 readings the download is reports 0 to 2. delivered holds pairs of report index and byte
// count taken from the fault-free layout, so {1, 64, 2, 64} expects reports 1 and 2 whole. Index 3
// names no report and changes nothing. Index -1 sets the fault with setReplyFault on the read-back
// command, which acts on every report.
void TstSimMeter::downloadDeliveryFaults_data()
{
    QTest::addColumn<int>("reportIndex"); // -1: a fault of the whole download
    QTest::addColumn<simmeter::Fault>("kind");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QList<int>>("delivered"); // (report, bytes) pairs of the layout

    using simmeter::Fault;
    QTest::newRow("report 0 silent") << 0 << Fault::Silent << 0 << QList<int>{64, 64, 0}
                                     << QList<int>{1, 64, 2, 64};
    QTest::newRow("report 1 read error") << 1 << Fault::ReadError << 0 << QList<int>{64, -1, 64, 0}
                                         << QList<int>{0, 64, 2, 64};
    QTest::newRow("report 2 cut to 10 bytes") << 2 << Fault::Short << 10 << QList<int>{64, 64, 10, 0}
                                              << QList<int>{0, 64, 1, 64, 2, 10};
    QTest::newRow("report 3 of 3 silent") << 3 << Fault::Silent << 0 << QList<int>{64, 64, 64, 0}
                                          << QList<int>{0, 64, 1, 64, 2, 64};
    QTest::newRow("whole download silent") << -1 << Fault::Silent << 0 << QList<int>{0} << QList<int>{};
    QTest::newRow("every report an error") << -1 << Fault::ReadError << 0 << QList<int>{-1, -1, -1, 0}
                                           << QList<int>{};
    QTest::newRow("every report cut to 20 bytes") << -1 << Fault::Short << 20 << QList<int>{20, 20, 20, 0}
                                                  << QList<int>{0, 20, 1, 20, 2, 20};
}

void TstSimMeter::downloadDeliveryFaults()
{
    QFETCH(int, reportIndex);
    QFETCH(simmeter::Fault, kind);
    QFETCH(int, length);
    QFETCH(QList<int>, results);
    QFETCH(QList<int>, delivered);

    const std::vector<simmeter::Record> records = numberedRecords(30);
    simmeter::setStoredRecords(records);
    if (reportIndex < 0)
        simmeter::setReplyFault(simmeter::commandReadBack, {kind, std::size_t(length)});
    else
        simmeter::setDownloadReportFault(reportIndex, {kind, std::size_t(length)});
    hid_device *dev = openMeter();

    write(dev, simmeter::commandReadBack);
    QByteArray bytes;
    QCOMPARE(drain(dev, &bytes), results);

    // Assembles the expected bytes from the fault-free layout, one (report, count) pair at a time.
    const QByteArray layout = downloadBytes(records);
    QByteArray expected;
    for (int i = 0; i < delivered.size(); i += 2)
        expected += layout.mid(delivered[i] * reportSize, delivered[i + 1]);
    QCOMPARE(bytes, expected);
}

// changedBytes lists the buffer indices that differ from the fault-free layout of 30 readings. The
// trailer's low byte sits at buffer 130 and goes from 125 to 126, so only that index changes;
// WrongModeByte acts on the mode reply only, so the download stays as laid out.
void TstSimMeter::downloadContentFaults_data()
{
    QTest::addColumn<simmeter::Fault>("kind");
    QTest::addColumn<QList<int>>("changedBytes"); // buffer indices

    using simmeter::Fault;
    QTest::newRow("wrong marker") << Fault::WrongMarker << QList<int>{1};
    QTest::newRow("wrong type") << Fault::WrongType << QList<int>{5};
    QTest::newRow("wrong trailer") << Fault::WrongTrailer << QList<int>{130};
    QTest::newRow("wrong mode byte does not apply") << Fault::WrongModeByte << QList<int>{};
}

void TstSimMeter::downloadContentFaults()
{
    QFETCH(simmeter::Fault, kind);
    QFETCH(QList<int>, changedBytes);

    const std::vector<simmeter::Record> records = numberedRecords(30);
    simmeter::setStoredRecords(records);
    simmeter::setReplyFault(simmeter::commandReadBack, {kind, 0});
    hid_device *dev = openMeter();

    write(dev, simmeter::commandReadBack);
    QByteArray bytes;
    drain(dev, &bytes);

    const QByteArray layout = downloadBytes(records);
    QCOMPARE(bytes.size(), layout.size());
    QList<int> changed;
    for (int i = 0; i < layout.size(); ++i)
        if (bytes[i] != layout[i])
            changed << i;
    QCOMPARE(changed, changedBytes);
    // The trailer fault must also match, byte for byte, the layout downloadReports builds with
    // wrongTrailer set.
    if (kind == simmeter::Fault::WrongTrailer)
        QCOMPARE(bytes, downloadBytes(records, true));
}

// A read that returns at once is given a long time-out, so that it tells "at once" from
// "after its time-out" by seconds.
void TstSimMeter::silence_data()
{
    QTest::addColumn<bool>("silentRequest");
    QTest::addColumn<bool>("waitRealTimeout");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // maxMs 2500 is half the 5000 ms time-out, so a read that waited it out fails; minMs 295
    // allows the clocks to round a few milliseconds below 300.
    QTest::newRow("nothing queued, at once") << false << false << 5000 << 0 << 2500;
    QTest::newRow("silent reply, at once") << true << false << 5000 << 0 << 2500;
    QTest::newRow("nothing queued, full time-out") << false << true << 300 << 295 << 1500;
    QTest::newRow("silent reply, full time-out") << true << true << 300 << 295 << 1500;
}

void TstSimMeter::silence()
{
    QFETCH(bool, silentRequest);
    QFETCH(bool, waitRealTimeout);
    QFETCH(int, timeoutMs);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    simmeter::setWaitRealTimeout(waitRealTimeout);
    // The fault makes only the query reply silent; with silentRequest false nothing is written, so
    // the queue is empty either way.
    simmeter::setReplyFault(simmeter::commandQuery, {simmeter::Fault::Silent, 0});
    hid_device *dev = openMeter();
    if (silentRequest)
        write(dev, simmeter::commandQuery);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(read(dev, 11, timeoutMs).result, 0);
    QVERIFY2(timer.elapsed() >= minMs && timer.elapsed() <= maxMs, QByteArray::number(timer.elapsed()));
}

void TstSimMeter::delayedReply_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("nextResult"); // of a following read that waits long enough

    // A reply that is to come too late comes 550 ms or more after the time-out, far more than
    // the test thread may be held up between the request and the read.
    QTest::newRow("arrives within the time-out") << 200 << 3000 << 11 << 190 << 2000 << 0;
    // Reply due at 600 ms, read gives up at 50; the following 1000 ms read is still waiting when
    // it comes due and returns 11.
    QTest::newRow("too late, stays queued") << 600 << 50 << 0 << 45 << 450 << 11;
    // Time-out 0 returns at once though the reply is on its way.
    QTest::newRow("time-out 0 does not wait") << 600 << 0 << 0 << 0 << 450 << 11;
}

void TstSimMeter::delayedReply()
{
    QFETCH(int, delayMs);
    QFETCH(int, timeoutMs);
    QFETCH(int, result);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, nextResult);

    simmeter::setReplyDelayMs(delayMs);
    hid_device *dev = openMeter();

    // From before the request, whose reply the delay is counted from.
    QElapsedTimer timer;
    timer.start();
    write(dev, simmeter::commandQuery);
    QCOMPARE(read(dev, 11, timeoutMs).result, result);
    QVERIFY2(timer.elapsed() >= minMs && timer.elapsed() <= maxMs, QByteArray::number(timer.elapsed()));
    // In the first row the reply was taken, so this read returns 0 at once: without
    // setWaitRealTimeout a read with nothing to deliver does not wait.
    QCOMPARE(read(dev, 11, 1000).result, nextResult);
}

// At a fiftieth of real time, a 5000 ms time-out ends and a 5000 ms reply delay comes after
// 100 ms, far from the 5 s that either takes unscaled. Each is measured on its own: a read
// that is to time out before a delayed reply would need the two far apart at this scale.
void TstSimMeter::timeScaleShortensDelaysAndTimeouts_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("waitMs"); // in meter milliseconds

    QTest::newRow("a read's time-out") << true << 0 << 5000 << 0 << 5000;
    QTest::newRow("a reply's delay") << false << 5000 << 10000 << 11 << 5000;
}

void TstSimMeter::timeScaleShortensDelaysAndTimeouts()
{
    QFETCH(bool, silent);
    QFETCH(int, replyDelayMs);
    QFETCH(int, timeoutMs);
    QFETCH(int, result);
    QFETCH(int, waitMs);

    constexpr double scale = 0.02;
    // A zero scale is out of range and throws std::invalid_argument like the other setters.
    QVERIFY_EXCEPTION_THROWN(simmeter::setTimeScale(0.0), std::invalid_argument);
    simmeter::setTimeScale(scale);
    simmeter::setWaitRealTimeout(true);
    simmeter::setReplyDelayMs(replyDelayMs);
    simmeter::setReplyFault(simmeter::commandQuery, {silent ? simmeter::Fault::Silent : simmeter::Fault::None, 0});
    hid_device *dev = openMeter();

    QElapsedTimer timer;
    timer.start();
    write(dev, simmeter::commandQuery);
    QCOMPARE(read(dev, 11, timeoutMs).result, result);
    // waitMs·scale = 100 ms is the least wait allowed, waitMs / 2 = 2500 ms the most, far below
    // the unscaled 5000.
    const qint64 waited = timer.elapsed();

    // Less a millisecond that the two clocks may round apart.
    QVERIFY2(waited >= qint64(waitMs * scale) - 1 && waited < waitMs / 2, QByteArray::number(waited));
    // readCalls keeps the time-out as passed, in meter milliseconds, not scaled to real time.
    QCOMPARE(simmeter::readCalls().front().timeoutMs, timeoutMs);
}

// The reply that the non-blocking read is not to wait for comes seconds after it.
void TstSimMeter::readFollowsBlockingMode_data()
{
    QTest::addColumn<int>("nonblock");
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("recordedTimeoutMs");

    QTest::newRow("blocking waits for the reply") << 0 << 100 << 64 << -1;
    QTest::newRow("non-blocking does not wait") << 1 << 5000 << 0 << 0;
}

void TstSimMeter::readFollowsBlockingMode()
{
    QFETCH(int, nonblock);
    QFETCH(int, replyDelayMs);
    QFETCH(int, result);
    QFETCH(int, recordedTimeoutMs);

    simmeter::setReplyDelayMs(replyDelayMs);
    hid_device *dev = openMeter();
    QCOMPARE(hid_set_nonblocking(dev, nonblock), 0);
    write(dev, simmeter::commandQuery);
    unsigned char buffer[reportSize] = {};

    // hid_read has no time-out argument: readCalls records -1 in blocking mode, where it waits for
    // the 100 ms reply and gets the whole 64-byte report, and 0 in non-blocking mode, where the
    // 5000 ms reply is not yet due.
    QCOMPARE(hid_read(dev, buffer, sizeof buffer), result);
    QCOMPARE(simmeter::readCalls().back().timeoutMs, recordedTimeoutMs);
}

// Also the scenario the thread sanitizer build runs: two threads, one handle each.
void TstSimMeter::writeOnOtherHandleWakesWaitingRead()
{
    simmeter::setWaitRealTimeout(true);
    hid_device *reader = openMeter();
    hid_device *writer = openMeter();
    int result = -2;
    qint64 waitedMs = 0;

    std::thread readerThread([&] {
        QElapsedTimer timer;
        timer.start();
        result = read(reader, 11, 3000).result;
        waitedMs = timer.elapsed();
    });
    // Writes only once the reader is waiting inside the library, so the reply has to wake that
    // read rather than be queued before it.
    const bool underway = waitForCallUnderway();
    if (underway)
        write(writer, simmeter::commandQuery);
    // Joined before any check: a failing QVERIFY returns from the function, and destroying a
    // joinable std::thread calls std::terminate.
    readerThread.join();

    QVERIFY(underway);
    QCOMPARE(result, 11);
    // Far below the 3000 ms time-out, so the write on the other handle woke the read.
    QVERIFY2(waitedMs < 2000, QByteArray::number(waitedMs));
    // The reply went to the writer's own handle as well.
    QCOMPARE(read(writer).result, 64);
}

void TstSimMeter::unplugFailsOpenHandles()
{
    hid_device *dev = openMeter();
    write(dev, simmeter::commandQuery);

    simmeter::setAttached(false);
    // Unplugging drops the queued status reply: the read fails instead of returning it.
    QCOMPARE(read(dev).result, -1);
    QCOMPARE(write(dev, simmeter::commandQuery), -1);
    simmeter::setAttached(true);
    // Plugging the meter in again does not revive the old handle.
    QCOMPARE(read(dev).result, -1);

    // A handle opened after the meter is back works normally.
    hid_device *again = openMeter();
    QCOMPARE(write(again, simmeter::commandQuery), 7);
    QCOMPARE(read(again).result, 64);
}

void TstSimMeter::recordsCalls()
{
    hid_init();
    hid_device *first = openMeter();
    hid_device *second = openMeter();
    hid_set_nonblocking(first, 1);
    write(first, simmeter::commandQuery);
    // Not a request frame: recorded as written, but no reply follows.
    write(second, QByteArray::fromHex("0102"));
    // Returns 11 from the copy of the first handle's query reply that reached this handle too.
    read(second, 11, 1000);
    read(first, 64, 0);
    // The first handle's copy went to the previous read, so this returns 0.
    read(first, 12, 5);
    hid_close(second);
    // Fails on the product ID but still counts as an open call, making 3 in all.
    hid_open(vendorId, 0x0001, nullptr);
    hid_exit();

    const auto writes = simmeter::writtenFrames();
    QCOMPARE(writes.size(), std::size_t(2));
    QCOMPARE(writes[0].handle, first);
    QCOMPARE(writes[0].length, std::size_t(7));
    QCOMPARE(writes[0].bytes, (std::vector<unsigned char>{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x08}));
    QCOMPARE(writes[1].handle, second);
    QCOMPARE(writes[1].bytes, (std::vector<unsigned char>{0x01, 0x02}));

    const auto reads = simmeter::readCalls();
    QCOMPARE(reads.size(), std::size_t(3));
    QCOMPARE(reads[0].handle, second);
    QCOMPARE(reads[0].length, std::size_t(11));
    QCOMPARE(reads[0].timeoutMs, 1000);
    QCOMPARE(reads[0].result, 11);
    QCOMPARE(reads[1].handle, first);
    QCOMPARE(reads[1].result, 64);
    QCOMPARE(reads[2].timeoutMs, 5);
    QCOMPARE(reads[2].result, 0);

    const auto nonblocking = simmeter::nonblockingCalls();
    QCOMPARE(nonblocking.size(), std::size_t(1));
    QCOMPARE(nonblocking[0].handle, first);
    QCOMPARE(nonblocking[0].nonblock, 1);

    QCOMPARE(simmeter::initCalls(), 1);
    QCOMPARE(simmeter::openCalls(), 3);
    QCOMPARE(simmeter::closeCalls(), 1);
    QCOMPARE(simmeter::exitCalls(), 1);
    // Only first is left: second was closed and the failed open made no handle.
    QCOMPARE(simmeter::openHandleCount(), 1);
}

void TstSimMeter::callLogNamesEveryCallAndItsBytes()
{
    QTemporaryDir folder;
    const std::string path = QDir(folder.path()).filePath(QStringLiteral("calls.log")).toStdString();
    // A file in a folder that does not exist cannot be opened, so setCallLog returns false and no
    // log starts.
    QVERIFY(!simmeter::setCallLog(QDir(folder.path()).filePath(QStringLiteral("none/calls.log")).toStdString()));
    QVERIFY(simmeter::setCallLog(path));
    hid_init();
    hid_device *dev = openMeter();
    hid_set_nonblocking(dev, 1);
    write(dev, simmeter::commandReadMode);
    read(dev, 11, 1000);
    // The reply went to the first read, so this one is logged with result 0 and no bytes.
    read(dev, 11, 1000);
    hid_close(dev);
    // The second close is misuse: it shows in the log as its own line, and takeMisuse clears it so
    // cleanup does not fail the test.
    hid_close(dev);
    simmeter::takeMisuse();
    // With the meter unplugged the open is logged as finding no meter.
    simmeter::setAttached(false);
    hid_open(vendorId, productId, nullptr);
    QVERIFY(simmeter::setCallLog(std::string()));
    hid_exit(); // after the log ends: not in it

    QFile log(QString::fromStdString(path));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Handle numbers run on across resets.
    const QString text = QString::fromUtf8(log.readAll()).replace(QRegularExpression("#\\d+"), "#1");
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each write and each read that delivers bytes is logged with those bytes in hex, after the
    // handle number and arguments.
    QCOMPARE(lines, QStringList({
                        "hid_init",
                        "hid_open -> handle #1",
                        "hid_set_nonblocking handle #1 1",
                        "hid_write handle #1: 00 05 AB CD 05 00 0A",
                        "hid_read_timeout handle #1 length 11 timeout 1000 -> 11: EE AB CD EE EE 54 0A 01 01 EE EE",
                        "hid_read_timeout handle #1 length 11 timeout 1000 -> 0",
                        "hid_close handle #1",
                        "hid_close handle #1",
                        "misuse: hid_close twice on handle #1",
                        "hid_open -> no meter",
                    }));
}

void TstSimMeter::resetRestoresDefaults()
{
    // Opens a handle and takes one report for each of the four commands; with no stored readings
    // the download is a single report, hence 4 × 64 bytes.
    auto replies = [] {
        hid_device *dev = openMeter();
        QByteArray bytes;
        for (unsigned char command : {simmeter::commandQuery, simmeter::commandReadValue, simmeter::commandReadMode,
                                      simmeter::commandReadBack}) {
            write(dev, command);
            bytes += read(dev).bytes;
        }
        return bytes;
    };
    const QByteArray fresh = replies();
    QCOMPARE(fresh.size(), 4 * reportSize);

    simmeter::setStoredRecords(numberedRecords(20));
    simmeter::setStatusCountOverride(7);
    simmeter::setValueRecord({1, 2, 3, 4});
    simmeter::setModeRange(0, 9);
    simmeter::setReplyFault(simmeter::commandReadValue, {simmeter::Fault::WrongMarker, 0});
    simmeter::setDownloadReportFault(0, {simmeter::Fault::Short, 3});
    simmeter::setReplyDelayMs(500);
    simmeter::setWaitRealTimeout(true);
    hid_device *closedTwice = openMeter();
    hid_close(closedTwice);
    hid_close(closedTwice);
    simmeter::setAttached(false);
    // The handle the first replies() call opened is still counted; closedTwice is not.
    QCOMPARE(simmeter::openHandleCount(), 1);

    simmeter::reset();

    QCOMPARE(simmeter::openHandleCount(), 0);
    QCOMPARE(simmeter::openCalls(), 0);
    QCOMPARE(simmeter::closeCalls(), 0);
    QVERIFY(simmeter::writtenFrames().empty());
    QVERIFY(simmeter::readCalls().empty());
    QVERIFY(simmeter::misuse().empty());
    // replies() gets the same bytes only if the reset plugged the meter in again and cleared the
    // delay, the faults and the stored readings.
    QCOMPARE(replies(), fresh);
}

void TstSimMeter::resetFailsACallStillInside()
{
    simmeter::setWaitRealTimeout(true);
    hid_device *dev = openMeter();
    int result = -2;

    std::thread readerThread([&] { result = read(dev, 11, 3000).result; });
    // The reset runs while the reader waits inside hid_read_timeout; that read fails with -1 and
    // the reset records one misuse, taken below so cleanup passes.
    const bool underway = waitForCallUnderway();
    if (underway)
        simmeter::reset();
    readerThread.join();

    QVERIFY(underway);
    QCOMPARE(result, -1);
    const QStringList seen = messagesOf(simmeter::takeMisuse());
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen[0].startsWith("reset while a thread is still inside hid_read_timeout"), qPrintable(seen[0]));
}

void TstSimMeter::misuse_data()
{
    QTest::addColumn<HandleAction>("action");
    QTest::addColumn<QString>("message"); // %1 stands for the handle's number

    const unsigned char frame[7] = {0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x08};
    // The frame is captured by value: the action runs in misuse(), after this data function's
    // locals are gone.
    QTest::newRow("write on a null handle") << HandleAction([frame](hid_device *) { hid_write(nullptr, frame, 7); })
                                            << "hid_write with a null handle";
    QTest::newRow("read on a null handle") << HandleAction([](hid_device *) { read(nullptr); })
                                           << "hid_read_timeout with a null handle";
    QTest::newRow("non-blocking on a null handle")
        << HandleAction([](hid_device *) { hid_set_nonblocking(nullptr, 1); })
        << "hid_set_nonblocking with a null handle";
    QTest::newRow("close a null handle") << HandleAction([](hid_device *) { hid_close(nullptr); })
                                         << "hid_close with a null handle";
    // A QCOMPARE inside the action returns from the lambda only, but still records a failure in
    // the running test function.
    QTest::newRow("write after close") << HandleAction([](hid_device *dev) {
        hid_close(dev);
        QCOMPARE(write(dev, simmeter::commandQuery), -1);
    }) << "hid_write on handle #%1 after hid_close";
    QTest::newRow("read after close") << HandleAction([](hid_device *dev) {
        hid_close(dev);
        QCOMPARE(read(dev).result, -1);
    }) << "hid_read_timeout on handle #%1 after hid_close";
    QTest::newRow("error text after close") << HandleAction([](hid_device *dev) {
        hid_close(dev);
        hid_error(dev);
    }) << "hid_error on handle #%1 after hid_close";
    QTest::newRow("second close") << HandleAction([](hid_device *dev) {
        hid_close(dev);
        hid_close(dev);
    }) << "hid_close twice on handle #%1";
    QTest::newRow("read into a null buffer") << HandleAction([](hid_device *dev) {
        // A null buffer is misuse even on an open handle, and the read returns -1.
        QCOMPARE(hid_read_timeout(dev, nullptr, 64, 0), -1);
    }) << "hid_read_timeout on handle #%1 into a null buffer";
}

void TstSimMeter::misuse()
{
    QFETCH(HandleAction, action);
    QFETCH(QString, message);

    hid_device *dev = openMeter();
    action(dev);

    const QStringList seen = messagesOf(simmeter::takeMisuse());
    QCOMPARE(seen.size(), 1);
    // The handle number varies, so the message is matched by its parts before and after %1;
    // without %1 the second part is empty and endsWith always holds.
    QVERIFY2(seen[0].startsWith(message.section(QLatin1String("%1"), 0, 0)), qPrintable(seen[0]));
    QVERIFY2(seen[0].endsWith(message.section(QLatin1String("%1"), 1)), qPrintable(seen[0]));
}

void TstSimMeter::overlappingCalls_data()
{
    QTest::addColumn<HandleAction>("first");  // in another thread, still inside when the second starts
    QTest::addColumn<HandleAction>("second"); // in the test thread
    QTest::addColumn<QString>("message");

    // A 3000 ms read that really waits, since overlappingCalls turns on setWaitRealTimeout, so the
    // second call lands while it is inside.
    const HandleAction blockedRead = [](hid_device *dev) { read(dev, 11, 3000); };
    QTest::newRow("write during a blocked read")
        << blockedRead << HandleAction([](hid_device *dev) { write(dev, simmeter::commandQuery); })
        << "while another thread is inside hid_read_timeout on it";
    QTest::newRow("close during a blocked read") << blockedRead << HandleAction([](hid_device *dev) {
        hid_close(dev);
    }) << "while another thread is inside hid_read_timeout on it";
    // Global calls can be overlapped only because setGlobalCallHoldUs keeps the thread's call
    // inside long enough.
    QTest::newRow("open during init") << HandleAction([](hid_device *) { hid_init(); })
                                      << HandleAction([](hid_device *) { openMeter(); })
                                      << "hid_open while another thread is inside hid_init";
    // The thread's open makes a new handle; the test thread closes dev, the handle opened before
    // the hold was set.
    QTest::newRow("close during open") << HandleAction([](hid_device *) { openMeter(); })
                                       << HandleAction([](hid_device *dev) { hid_close(dev); })
                                       << "hid_close while another thread is inside hid_open";
    QTest::newRow("exit during close") << HandleAction([](hid_device *dev) { hid_close(dev); })
                                       << HandleAction([](hid_device *) { hid_exit(); })
                                       << "hid_exit while another thread is inside hid_close";
}

void TstSimMeter::overlappingCalls()
{
    QFETCH(HandleAction, first);
    QFETCH(HandleAction, second);
    QFETCH(QString, message);

    simmeter::setWaitRealTimeout(true);
    hid_device *dev = openMeter();
    // Set after the handle is opened, so this setup open is not held.
    simmeter::setGlobalCallHoldUs(overlapHoldMs * 1000);

    QElapsedTimer timer;
    timer.start();
    std::thread firstThread([&] { first(dev); });
    const bool underway = waitForCallUnderway();
    if (underway)
        second(dev);
    firstThread.join();
    // tookMs spans both calls; it stays under half of overlapHoldMs only if the overlap cut the
    // 5000 ms hold or the 3000 ms read short.
    const qint64 tookMs = timer.elapsed();

    QVERIFY(underway);
    const QStringList seen = messagesOf(simmeter::takeMisuse());
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen[0].contains(message), qPrintable(seen[0]));
    // Neither call waited for its hold or its time-out to end it: the overlap did.
    QVERIFY2(tookMs < overlapHoldMs / 2, QByteArray::number(tookMs));
}

void TstSimMeter::childProcess_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output");

    // The leave-misuse child calls hid_close(nullptr) and returns 0, yet must exit with 1: the
    // library fails a process that ends with misuse nobody took.
    QTest::newRow("misuse nobody takes fails the process")
        << "leave-misuse" << 1
        << QStringList{"simmeter: misuse: hid_close with a null handle",
                       "the process ends with 1 misuse(s) of the HID library that no test took"};
    // The fixture child runs FixtureCheck: its first function fails on the misuse, the second
    // passes, and qExec returns 1.
    QTest::newRow("misuse fails the test function it happens in")
        << "fixture" << 1
        << QStringList{"FAIL!  : FixtureCheck::misuseFailsThisTest()", "hid_close with a null handle",
                       "PASS   : FixtureCheck::nextTestStartsFresh()"};
}

void TstSimMeter::childProcess()
{
    QFETCH(QString, mode);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(childModeVariable), mode);
    // Without a console, QtTest on Windows writes its results to the debugger's log, not to
    // the pipe read here.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Merged channels collect the library's own lines and QtTest's output in one stream.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(30000));
    // Windows writes the child's line ends as CR LF.
    const QString text = QString::fromLocal8Bit(child.readAll()).remove(QLatin1Char('\r'));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
    // Each expected line only has to appear somewhere in the output, in any order.
    for (const QString &line : output)
        QVERIFY2(text.contains(line), qPrintable(text));
}

// Run in a child process: proves that the base class resets before and checks after every
// test function of a class that declares no init() or cleanup() of its own.
class FixtureCheck : public SimMeterTest
{
    Q_OBJECT

private slots:
    // The only misuse in the child; cleanup turns it into this function's failure.
    void misuseFailsThisTest() { hid_close(nullptr); }
    // Passes only if init reset the counters after the previous function's close.
    void nextTestStartsFresh() { QCOMPARE(simmeter::closeCalls(), 0); }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Child modes are chosen before any test object exists; without the variable the whole
    // TstSimMeter suite runs.
    const QByteArray childMode = qgetenv(childModeVariable);
    if (childMode == "leave-misuse") {
        // Left untaken on purpose: no cleanup runs, so the misuse lasts to the end of the process.
        hid_close(nullptr);
        return 0;
    }
    if (childMode == "fixture") {
        FixtureCheck check;
        return QTest::qExec(&check, argc, argv);
    }
    TstSimMeter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_simmeter.moc"
