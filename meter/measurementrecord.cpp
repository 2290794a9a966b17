#include "measurementrecord.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// The meter scales in single precision; the live table rounds the scaled value once more in
// double precision, halves away from zero. Both steps are kept exactly, since they decide the
// last digit (1005 / 1000 shows as 1.01Ω live but as 1.00Ω stored).
constexpr float bit16Value = 65536.0f;
constexpr float overloadValue = 1100.0f;

// The texts of a reading, marked once in each worker's context: both catalogues carry them in
// both, and each variant looks them up in its own.
struct RecordTexts
{
    const char *context;
    const char *overload;
    const char *microOhm;
    const char *milliOhm;
    const char *ohm;
    const char *kiloOhm;
};

constexpr RecordTexts liveTexts{
    "ParseRealTimeData",
    QT_TRANSLATE_NOOP("ParseRealTimeData", "OL"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "μΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "mΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "Ω"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "kΩ"),
};

constexpr RecordTexts storedTexts{
    "ParseReadBackData",
    QT_TRANSLATE_NOOP("ParseReadBackData", "OL"),
    QT_TRANSLATE_NOOP("ParseReadBackData", "μΩ"),
    QT_TRANSLATE_NOOP("ParseReadBackData", "mΩ"),
    QT_TRANSLATE_NOOP("ParseReadBackData", "Ω"),
    QT_TRANSLATE_NOOP("ParseReadBackData", "kΩ"),
};

const RecordTexts &textsOf(RecordVariant variant)
{
    return variant == RecordVariant::Live ? liveTexts : storedTexts;
}

float divisorOf(unsigned char divisorCode)
{
    switch (divisorCode) {
    case 8:
        return 10000.0f;
    case 4:
        return 1000.0f;
    case 2:
        return 100.0f;
    default:
        return 10.0f;
    }
}

int decimalsOf(unsigned char decimalsCode)
{
    return decimalsCode == 1 || decimalsCode == 2 ? decimalsCode : 3;
}

const char *unitOf(const RecordTexts &texts, unsigned char unitCode)
{
    switch (unitCode) {
    case 0:
        return texts.microOhm;
    case 1:
        return texts.milliOhm;
    case 2:
        return texts.ohm;
    case 4:
        return texts.kiloOhm;
    default:
        return nullptr;
    }
}

double roundedForDisplay(float scaled, int decimals)
{
    const float factor = decimals == 1 ? 10.0f : decimals == 2 ? 100.0f : 1000.0f;
    const float shifted = scaled * factor;
    return std::round(double(shifted)) / double(factor);
}

} // namespace

std::optional<QString> decodeMeasurementRecord(const MeasurementRecord &record, RecordVariant variant)
{
    const RecordTexts &texts = textsOf(variant);

    float scaled = float(record.valueLow + 256 * record.valueHigh);
    // A flag of exactly 1, not any nibble with its low bit set: 3 and 15 add nothing.
    if ((record.scaleByte >> 4) == 1)
        scaled += bit16Value;
    scaled /= divisorOf(record.scaleByte & 0x0F);

    // Exact on purpose: an overload scales to 1100 exactly (11000 / 10), and 1100.1 is a reading.
    if (scaled == overloadValue)
        return QCoreApplication::translate(texts.context, texts.overload);

    const char *unit = unitOf(texts, record.formatByte & 0x0F);
    if (!unit)
        return std::nullopt;

    const int decimals = decimalsOf(record.formatByte >> 4);
    const double shown = variant == RecordVariant::Live ? roundedForDisplay(scaled, decimals) : double(scaled);
    return QString::number(shown, 'f', decimals) + QCoreApplication::translate(texts.context, unit);
}
