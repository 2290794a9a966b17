/*
 * Checks the read-back decoder on downloads built the way the meter sends them: an 8-byte header,
 * one 4-byte record per stored reading and a 2-byte trailer, cut into 64-byte reports whose byte 0
 * is dropped in every report after the first. The helpers place each stream byte through
 * bufferIndex and fill unused space with marker bytes; streamLayout pins that placement to
 * hand-worked positions before decodesDownload relies on it. decodesDownload calls the worker
 * directly and reads its single finish signal through a QSignalSpy, and reportsReadForEveryCount
 * checks the report count against the bytes the stream needs.
 */
#include "parsereadbackdata.h"
#include "readbackstream.h"

#include <QSignalSpy>
#include <QtTest>

#include <climits>

using Buffer = std::vector<unsigned char>;
using Record = std::array<unsigned char, 4>;
// Declares the byte vector to the meta-type system so it can be a test data column.
Q_DECLARE_METATYPE(Buffer)

class TstParseReadBackData : public QObject
{
    Q_OBJECT

private slots:
    void streamLayout_data();
    void streamLayout();
    void decodesDownload_data();
    void decodesDownload();
    void reportsReadForEveryCount();
};

namespace {

constexpr unsigned char skippedByte = 0xEE; // byte 0 of every report after the first
constexpr unsigned char junk = 0x5A;        // bytes of the header that are not examined
constexpr unsigned char surplus = 0x77;     // bytes behind the stream

// Where stream byte L lies in the buffer, written the way the meter's documentation puts it.
std::size_t bufferIndex(std::size_t offset)
{
    // The first report holds stream bytes 0..63 and each later one 63 more behind its dropped byte
    // 0: offset 63 stays at 63, offset 64 lands at 65, and offset 127 at 129, stepping over buffer
    // 128.
    return offset + (offset + offset / 64) / 64;
}

// Stored reading k reads k + 1 ohms: count 10·(k + 1), divisor 10, one decimal, unit Ω.
Record ohms(int k)
{
    const int count = 10 * (k + 1);
    // Little-endian count: k = 0 gives 0x0A, 0x00, the record read as 1.0Ω.
    return {static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>(count >> 8), 0x12, 0x01};
}

QStringList ohmTexts(int count)
{
    QStringList texts;
    for (int k = 0; k < count; ++k)
        texts << QString::fromUtf8("%1.0Ω").arg(k + 1);
    return texts;
}

// A download of the given records in `reports` 64-byte reports.
Buffer download(const std::vector<Record> &records, int reports)
{
    // Every byte starts as surplus, so any byte the stream leaves unset stays recognisable.
    Buffer buffer(std::size_t(reports) * 64, surplus);
    for (int r = 1; r < reports; ++r)
        buffer[std::size_t(r) * 64] = skippedByte;
    // at() throws if the stream runs past the given reports, so a row with too few reports stops
    // with an exception instead of writing out of bounds.
    auto put = [&buffer](std::size_t offset, unsigned char value) { buffer.at(bufferIndex(offset)) = value; };

    // Only bytes 1, 2 and 5 carry fixed values; the rest are junk, so a decoder that tested them
    // would fail.
    const unsigned char header[8] = {junk, 0xAB, 0xCD, junk, junk, 0x53, junk, junk};
    for (std::size_t i = 0; i < 8; ++i)
        put(i, header[i]);
    for (std::size_t k = 0; k < records.size(); ++k)
        for (std::size_t i = 0; i < 4; ++i)
            put(8 + 4 * k + i, records[k][i]);
    // The trailer holds 4·count + 5, little-endian, straight after the last record: for one
    // reading, 9 at stream offsets 12 and 13.
    const std::size_t trailer = 4 * records.size() + 5;
    put(4 * records.size() + 8, static_cast<unsigned char>(trailer & 0xFF));
    put(4 * records.size() + 9, static_cast<unsigned char>(trailer >> 8));
    return buffer;
}

std::vector<Record> ohmRecords(int count)
{
    std::vector<Record> records;
    for (int k = 0; k < count; ++k)
        records.push_back(ohms(k));
    return records;
}

Buffer withStreamByte(Buffer buffer, std::size_t offset, unsigned char value)
{
    // Changes one stream byte, located through the same mapping, on a copy.
    buffer.at(bufferIndex(offset)) = value;
    return buffer;
}

Buffer truncated(Buffer buffer, std::size_t size)
{
    // Cuts a copy, so rows can drop the tail of an otherwise valid download.
    buffer.resize(size);
    return buffer;
}

} // namespace

// The fixture lays the stream out as the meter does; pin it to known buffer positions first.
void TstParseReadBackData::streamLayout_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("trailerLow");
    QTest::addColumn<int>("trailerHigh");
    QTest::addColumn<QByteArray>("trailerBytes");

    // For 14 readings the trailer sits at stream offsets 64 and 65, buffer 65 and 66 in the second
    // report; for 61 it straddles a report edge, at 255 and then 257, past the dropped byte 256.
    QTest::newRow("1 reading") << 1 << 1 << 12 << 13 << QByteArray::fromHex("0900");
    QTest::newRow("14 readings") << 14 << 2 << 65 << 66 << QByteArray::fromHex("3D00");
    QTest::newRow("30 readings") << 30 << 3 << 130 << 131 << QByteArray::fromHex("7D00");
    QTest::newRow("61 readings") << 61 << 5 << 255 << 257 << QByteArray::fromHex("F900");
    // 499 readings: trailer 4·499 + 5 = 2001 = 0x07D1 at stream offset 2004, buffer 2004 + 31 =
    // 2035.
    QTest::newRow("499 readings") << 499 << 34 << 2035 << 2036 << QByteArray::fromHex("D107");
}

void TstParseReadBackData::streamLayout()
{
    QFETCH(int, count);
    QFETCH(int, reports);
    QFETCH(int, trailerLow);
    QFETCH(int, trailerHigh);
    QFETCH(QByteArray, trailerBytes);

    const Buffer buffer = download(ohmRecords(count), reports);
    QCOMPARE(buffer[std::size_t(trailerLow)], static_cast<unsigned char>(trailerBytes[0]));
    QCOMPARE(buffer[std::size_t(trailerHigh)], static_cast<unsigned char>(trailerBytes[1]));
    // With 30 readings the last record's stream offsets 124..127 cross the report edge at buffer
    // 128, so its fourth byte lands at 129.
    if (count == 30) {
        const Record last = ohms(29);
        QCOMPARE(buffer[125], last[0]);
        QCOMPARE(buffer[126], last[1]);
        QCOMPARE(buffer[127], last[2]);
        QCOMPARE(buffer[128], skippedByte);
        QCOMPARE(buffer[129], last[3]);
    }
}

// Each row: a download, the count from the status reply, and what the worker hands on: the
// texts it decoded and whether every check passed.
void TstParseReadBackData::decodesDownload_data()
{
    QTest::addColumn<Buffer>("buffer");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("readSuccess");

    // The counts sit on both sides of the 15-per-report steps; 14 gets one extra report because
    // its trailer would not fit in the first.
    for (int count : {1, 13, 14, 15, 29, 30, 61, 62, 499})
        QTest::addRow("%d readings", count) << download(ohmRecords(count), count / 15 + 1 + (count == 14))
                                            << count << ohmTexts(count) << true;
    QTest::newRow("no readings") << download({}, 1) << 0 << QStringList() << true;
    // The value bytes make this OL, and it is reported even though format byte 0x13 makes record 0
    // fail further down.
    QTest::newRow("overload with undefined unit") << download({{0xF8, 0x2A, 0x13, 0x00}}, 1) << 1
                                                  << QStringList{"OL"} << true;
    // The value 0x03ED = 1005 comes out as 1.00Ω, not 1.01Ω: the surplus digit is cut off.
    QTest::newRow("stored readings are not rounded") << download({{0xED, 0x03, 0x22, 0x04}}, 1) << 1
                                                     << QStringList{"1.00Ω"} << true;
    QTest::newRow("all-zero record") << download({{0, 0, 0, 0}}, 1) << 1 << QStringList{"0.000μΩ"} << true;
    // Four reports for two readings: everything behind the trailer is ignored.
    QTest::newRow("surplus reports") << download(ohmRecords(2), 4) << 2 << ohmTexts(2) << true;

    const Buffer five = download(ohmRecords(5), 1);
    QTest::newRow("header byte 1") << withStreamByte(five, 1, 0xAC) << 5 << QStringList() << false;
    QTest::newRow("header byte 2") << withStreamByte(five, 2, 0xCC) << 5 << QStringList() << false;
    QTest::newRow("header byte 5") << withStreamByte(five, 5, 0x52) << 5 << QStringList() << false;
    // The five-record trailer sits at stream offsets 28 and 29 and holds 25; a low byte of 26 or a
    // high byte of 1 must fail.
    QTest::newRow("trailer low byte") << withStreamByte(five, 28, 26) << 5 << QStringList() << false;
    QTest::newRow("trailer high byte") << withStreamByte(five, 29, 1) << 5 << QStringList() << false;
    // With count 6 the trailer is looked for four bytes further on, where it is not, so a count
    // that does not match the stream fails.
    QTest::newRow("count one too many") << five << 6 << QStringList() << false;
    QTest::newRow("zeroed first report") << Buffer(64, 0) << 5 << QStringList() << false;

    std::vector<Record> badFirst = ohmRecords(8);
    badFirst[0][2] = 0x13;
    QTest::newRow("undefined unit in record 0") << download(badFirst, 1) << 8 << QStringList() << false;
    std::vector<Record> badSixth = ohmRecords(8);
    badSixth[5][2] = 0x15;
    // A bad record stops decoding: the five texts before it are still handed on, with failure.
    QTest::newRow("undefined unit in record 5") << download(badSixth, 1) << 8 << ohmTexts(5) << false;

    // The stream of 14 readings ends two bytes into a second report.
    QTest::newRow("14 readings in one report") << truncated(download(ohmRecords(14), 2), 64) << 14
                                               << QStringList() << false;
    // The trailer's high byte would be at index 13, one past the end.
    QTest::newRow("buffer one byte short") << truncated(download(ohmRecords(1), 1), 13) << 1 << QStringList()
                                           << false;
    QTest::newRow("empty buffer") << Buffer() << 0 << QStringList() << false;
    // Negative counts and the int extremes all fail with no texts; INT_MIN and INT_MAX put the
    // count's size arithmetic at its limits.
    QTest::newRow("count -1") << download(ohmRecords(1), 1) << -1 << QStringList() << false;
    QTest::newRow("count -3 puts the trailer on the header") << download({}, 1) << -3 << QStringList() << false;
    QTest::newRow("lowest count") << download({}, 1) << INT_MIN << QStringList() << false;
    QTest::newRow("highest count") << download(ohmRecords(499), 34) << INT_MAX << QStringList() << false;
}

void TstParseReadBackData::decodesDownload()
{
    QFETCH(Buffer, buffer);
    QFETCH(int, count);
    QFETCH(QStringList, texts);
    QFETCH(bool, readSuccess);

    ParseReadBackData worker;
    QSignalSpy finish(&worker, &ParseReadBackData::finish);
    // Called directly, so it runs synchronously and the spy already holds what it emitted.
    worker.doReadBackWork(buffer, count);

    // Exactly one finish per call, on success and failure alike, carrying the texts and the
    // success flag.
    QCOMPARE(finish.size(), 1);
    QCOMPARE(finish[0][0].toStringList(), texts);
    QCOMPARE(finish[0][1].toBool(), readSuccess);
}

// One report per 15 readings plus one, except for 14 readings, whose trailer needs a second
// report; and always enough reports to hold the whole stream.
void TstParseReadBackData::reportsReadForEveryCount()
{
    for (int count = 1; count <= 499; ++count) {
        const int reports = readBackReportCount(count);
        QCOMPARE(reports, count == 14 ? 2 : count / 15 + 1);
        // Widened to 64 bits before multiplying; the reports read must cover at least the bytes
        // the stream occupies.
        QVERIFY(std::int64_t(reports) * 64 >= readBackBufferSizeFor(count));
    }
}

QTEST_GUILESS_MAIN(TstParseReadBackData)
#include "tst_parsereadbackdata.moc"
