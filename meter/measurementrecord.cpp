#include "measurementrecord.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// The meter scales in single precision; the live table rounds the scaled value once more in
// double precision, halves away from zero. Both steps are kept exactly, since they decide the
// last digit (1005 / 1000 shows as 1.01Ω live but as 1.00Ω stored).
constexpr float bit16Value = 65536.0f;
constexpr float overloadValue = 1100.0f;

const char *contextOf(RecordVariant variant)
{
    return variant == RecordVariant::Live ? "ParseRealTimeData" : "ParseReadBackData";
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

// Both catalogues carry the unit texts in the contexts of both workers.
const char *unitOf(unsigned char unitCode)
{
    switch (unitCode) {
    case 0:
        return "μΩ";
    case 1:
        return "mΩ";
    case 2:
        return "Ω";
    case 4:
        return "kΩ";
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
    const char *context = contextOf(variant);

    float scaled = float(record.valueLow + 256 * record.valueHigh);
    if ((record.scaleByte >> 4) == 1)
        scaled += bit16Value;
    scaled /= divisorOf(record.scaleByte & 0x0F);

    if (scaled == overloadValue)
        return QCoreApplication::translate(context, "OL");

    const char *unit = unitOf(record.formatByte & 0x0F);
    if (!unit)
        return std::nullopt;

    const int decimals = decimalsOf(record.formatByte >> 4);
    const double shown = variant == RecordVariant::Live ? roundedForDisplay(scaled, decimals) : double(scaled);
    return QString::number(shown, 'f', decimals) + QCoreApplication::translate(context, unit);
}
