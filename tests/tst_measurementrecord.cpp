/*
 * Table-driven test of decodeMeasurementRecord. Each row gives four raw record bytes in hex, plus
 * the text expected when those bytes are decoded as a live reading and as a stored one. The rows
 * cover the divisor, decimals and bit-16 codes, overload, undefined units and the all-zero record.
 * A decode that yields no value is compared as the <invalid> text.
 */
#include "measurementrecord.h"

#include <QtTest>

class TstMeasurementRecord : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
};

namespace {
// Text that value_or substitutes when a decode yields nothing, so rows expecting failure compare
// equal to the same literal.
const QString invalid = QStringLiteral("<invalid>");
}

void TstMeasurementRecord::decodes_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("stored");

    // QByteArray::fromHex converts the hex, so each string must hold eight hex digits for the four
    // bytes that decodes() indexes. The expected texts are read as UTF-8 because they contain the
    // Ω and μ signs.
    auto row = [](const char *name, const char *hex, const char *live, const char *stored) {
        QTest::newRow(name) << QByteArray::fromHex(hex) << QString::fromUtf8(live) << QString::fromUtf8(stored);
    };
    row("12345 / 1000", "39302104", "12.35mΩ", "12.35mΩ");
    // Live and stored differ here: the live decode rounds 1.005 up to 1.01Ω, while the stored
    // decode gives 1.00Ω.
    row("1005 / 1000 rounds only live", "ED032204", "1.01Ω", "1.00Ω");
    row("divisor code 1 divides by 10", "39302401", "1234.50kΩ", "1234.50kΩ");
    row("bit 16 adds 65536", "A0861412", "1000.0kΩ", "1000.0kΩ");
    row("bit-16 flag 2 adds nothing", "10270120", "1000.000mΩ", "1000.000mΩ");
    row("largest reading", "FFFF1212", "1310.7Ω", "1310.7Ω");
    row("all zero", "00000000", "0.000μΩ", "0.000μΩ");
    row("overload", "F82A1300", "OL", "OL");
    row("overload with bit 16", "B0AD2012", "OL", "OL");
    row("overload ignores an undefined unit", "F82A1F00", "OL", "OL");
    row("just above overload", "F92A1000", "1100.1μΩ", "1100.1μΩ");
    row("unit code 3 is undefined", "10271302", "<invalid>", "<invalid>");
    row("unit code 5 is undefined", "10271502", "<invalid>", "<invalid>");
    row("unit code 15 is undefined", "10271F02", "<invalid>", "<invalid>");
    row("divisor code 8 divides by 10000", "39302208", "1.23Ω", "1.23Ω");
    row("divisor code 2 divides by 100, rounded live", "39301202", "123.5Ω", "123.4Ω");
    row("divisor code 0 divides by 10", "39300100", "1234.500mΩ", "1234.500mΩ");
    row("decimals code 0 gives 3", "39300204", "12.345Ω", "12.345Ω");
    row("decimals code 15 gives 3", "3930F404", "12.345kΩ", "12.345kΩ");
    row("bit-16 flag 15 adds nothing", "0100F2F2", "0.010Ω", "0.010Ω");
}

void TstMeasurementRecord::decodes()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, live);
    QFETCH(QString, stored);

    // Each byte is cast through unsigned char, so bytes above 0x7F reach the record as their
    // unsigned value rather than as negative chars.
    const MeasurementRecord bytes{static_cast<unsigned char>(record[0]), static_cast<unsigned char>(record[1]),
                                  static_cast<unsigned char>(record[2]), static_cast<unsigned char>(record[3])};
    // Both variants decode the same bytes, so any row where live and stored differ shows only the
    // variant's own rounding.
    QCOMPARE(decodeMeasurementRecord(bytes, RecordVariant::Live).value_or(invalid), live);
    QCOMPARE(decodeMeasurementRecord(bytes, RecordVariant::Stored).value_or(invalid), stored);
}

QTEST_GUILESS_MAIN(TstMeasurementRecord)
#include "tst_measurementrecord.moc"
