/*
 * Checks the meter protocol helpers against fixed bytes: the exact request frames, which reply
 * kinds the three reply predicates accept, and how the stored count, a value record, the mode text
 * and the range text are read from fixed reply positions. Each test slot has a _data partner that
 * QtTest calls first to build named rows, and the slot then runs once per row, fetching that row's
 * columns by name. Replies are 11-byte arrays with chosen bytes set, or hex strings, so each row
 * varies only the bytes under test.
 */
#include "meterprotocol.h"
#include "simmeter.h"
#include "simmetertest.h"

#include <QtTest>

#include <hidapi.h>

// Declares MeterRequest to the meta-type system; without it addColumn<MeterRequest> and QFETCH
// cannot hold a request in a row.
Q_DECLARE_METATYPE(MeterRequest)

class TstMeterProtocol : public SimMeterTest
{
    Q_OBJECT

private slots:
    void requestFrames_data();
    void requestFrames();
    void replyTests_data();
    void replyTests();
    void storedReadingCount_data();
    void storedReadingCount();
    void valueRecordBytes();
    void modeText_data();
    void modeText();
    void rangeText_data();
    void rangeText();
};

namespace {

QByteArray bytesOf(const MeterRequest &request)
{
    // Copies the request's bytes into a QByteArray so QCOMPARE can set them against a hex literal
    // and print both sides on a mismatch.
    return QByteArray(reinterpret_cast<const char *>(request.data()), int(request.size()));
}

// An 11-byte reply with the given bytes set, the rest zero.
std::array<unsigned char, 11> reply(std::initializer_list<std::pair<int, int>> bytes)
{
    // Value-initialised, so every byte not listed stays zero; indices must lie in 0..10, since
    // operator[] does not check them.
    std::array<unsigned char, 11> result{};
    for (const auto &[index, value] : bytes)
        result[std::size_t(index)] = static_cast<unsigned char>(value);
    return result;
}

} // namespace

void TstMeterProtocol::requestFrames_data()
{
    QTest::addColumn<MeterRequest>("request");
    QTest::addColumn<QByteArray>("frame");

    // The four frames share their first six bytes and differ only in the last, so each row pins
    // both the common prefix and that last byte.
    QTest::newRow("status query") << cmdQuery << QByteArray::fromHex("0005ABCD050008");
    QTest::newRow("read back") << cmdReadBack << QByteArray::fromHex("0005ABCD050007");
    QTest::newRow("live value") << cmdReadValue << QByteArray::fromHex("0005ABCD050005");
    QTest::newRow("mode and range") << cmdReadMode << QByteArray::fromHex("0005ABCD05000A");
}

void TstMeterProtocol::requestFrames()
{
    QFETCH(MeterRequest, request);
    QFETCH(QByteArray, frame);
    QCOMPARE(bytesOf(request), frame);
}

void TstMeterProtocol::replyTests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("modeRange");

    // Rows trace what each predicate needs: byte 1 must be 0xAB and byte 5 picks the kind (0x54
    // status, 0x52 value, 0x53 neither). A mode-and-range reply is a status reply whose byte 6 is
    // 0x0A, so both predicates hold for it, while 0x0A at byte 6 of a value reply counts for
    // nothing.
    QTest::newRow("all zero") << QByteArray(11, 0) << false << false << false;
    QTest::newRow("status reply") << QByteArray::fromHex("00AB000000540008F30100") << true << false << false;
    QTest::newRow("status reply, any byte 6") << QByteArray::fromHex("00AB000000547700000000") << true << false << false;
    QTest::newRow("mode reply") << QByteArray::fromHex("00AB0000005400A0A01030") << true << false << false;
    QTest::newRow("mode reply with 0x0A") << QByteArray::fromHex("00AB000000540A01030000") << true << false << true;
    QTest::newRow("value reply") << QByteArray::fromHex("00AB000000523930210400") << false << true << false;
    QTest::newRow("value reply with 0x0A at byte 6") << QByteArray::fromHex("00AB000000520A01030000") << false << true << false;
    QTest::newRow("wrong marker") << QByteArray::fromHex("00AC000000540A01030000") << false << false << false;
    // The marker one byte early fails every predicate, so 0xAB counts only at byte 1.
    QTest::newRow("marker at byte 0") << QByteArray::fromHex("AB00000000540A01030000") << false << false << false;
    QTest::newRow("stored type") << QByteArray::fromHex("00AB000000530A01030000") << false << false << false;
    // Only four bytes: byte 5 lies past the end, and every predicate must answer false.
    QTest::newRow("cut off before byte 5") << QByteArray::fromHex("00AB0000") << false << false << false;
}

void TstMeterProtocol::replyTests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, status);
    QFETCH(bool, value);
    QFETCH(bool, modeRange);

    // The view carries the real length, so the cut-off row exercises the length check rather than
    // zero padding.
    const ReplyView view(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
    QCOMPARE(isStatusReply(view), status);
    QCOMPARE(isValueReply(view), value);
    QCOMPARE(isModeRangeReply(view), modeRange);
}

void TstMeterProtocol::storedReadingCount_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("count");

    QTest::newRow("none") << 0x00 << 0x00 << 0;
    // Byte 7 is the low and byte 8 the high half: 0xF3 + 0x01·256 = 499, and 0xFF, 0xFF gives
    // 65535, so neither byte is sign-extended.
    QTest::newRow("499") << 0xF3 << 0x01 << 499;
    QTest::newRow("500") << 0xF4 << 0x01 << 500;
    QTest::newRow("65535") << 0xFF << 0xFF << 65535;
}

void TstMeterProtocol::storedReadingCount()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, count);
    // Bytes 1 and 5 make the input a status reply, so only the count bytes differ between rows.
    QCOMPARE(::storedReadingCount(reply({{1, 0xAB}, {5, 0x54}, {7, low}, {8, high}})), count);
}

void TstMeterProtocol::valueRecordBytes()
{
    // Bytes 6 to 9 map in order to value low, value high, format and scale; byte 10 is set too, so
    // a field taken from the wrong position would show.
    const MeasurementRecord record = valueRecord(reply({{6, 0x39}, {7, 0x30}, {8, 0x21}, {9, 0x04}, {10, 0x77}}));
    QCOMPARE(record.valueLow, 0x39);
    QCOMPARE(record.valueHigh, 0x30);
    QCOMPARE(record.formatByte, 0x21);
    QCOMPARE(record.scaleByte, 0x04);

    // A value reply that passes its test with fewer than 10 bytes decodes zeros for the rest.
    const unsigned char shortReply[] = {0x00, 0xAB, 0x00, 0x00, 0x00, 0x52, 0x39, 0x30};
    // The view ends after byte 7: valueHigh still comes from byte 7, while format and scale, at
    // bytes 8 and 9, decode as zero.
    const MeasurementRecord cut = valueRecord(ReplyView(shortReply, sizeof shortReply));
    QCOMPARE(cut.valueHigh, 0x30);
    QCOMPARE(cut.formatByte, 0x00);
    QCOMPARE(cut.scaleByte, 0x00);
}

void TstMeterProtocol::modeText_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("text");

    QTest::newRow("0x01") << 0x01 << QStringLiteral("自动");
    // 0x01 and 0xFF give the same text and 0x00 the other, each taken from byte 7.
    QTest::newRow("0xFF") << 0xFF << QStringLiteral("自动");
    QTest::newRow("0x00") << 0x00 << QStringLiteral("手动");
}

void TstMeterProtocol::modeText()
{
    QFETCH(int, flag);
    QFETCH(QString, text);
    QCOMPARE(::modeText(reply({{7, flag}})), text);
}

void TstMeterProtocol::rangeText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QStringList ranges{"100kΩ", "10kΩ", "1kΩ", "100Ω", "10Ω", "1Ω", "100mΩ", "10mΩ", "1mΩ", "100μΩ"};
    // Codes 1 to 10 index the list from 1, so code 3 yields ranges[2], 1kΩ; each step down is a
    // factor of ten.
    for (int code = 1; code <= 10; ++code)
        QTest::addRow("code %d", code) << code << ranges[code - 1];
    // Codes outside 1..10 give a null QString rather than any text.
    QTest::newRow("code 0") << 0 << QString();
    QTest::newRow("code 11") << 11 << QString();
    QTest::newRow("code 255") << 255 << QString();
}

void TstMeterProtocol::rangeText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // The range code is read from byte 8.
    QCOMPARE(::rangeText(reply({{8, code}})), text);
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstMeterProtocol)
#include "tst_meterprotocol.moc"
