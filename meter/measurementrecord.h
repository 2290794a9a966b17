#pragma once

// The 4-byte reading the meter sends in a live value reply and once per stored reading in a
// download: a 17-bit count, a divisor, a number of decimals and a unit.

#include <QString>

#include <optional>

struct MeasurementRecord
{
    unsigned char valueLow = 0;   // count bits 0 to 7
    unsigned char valueHigh = 0;  // count bits 8 to 15
    unsigned char formatByte = 0; // high nibble decimals code, low nibble unit code
    unsigned char scaleByte = 0;  // high nibble bit-16 flag, low nibble divisor code
};

enum class RecordVariant {
    Live,   // live readings: rounded once more before formatting, texts of ParseRealTimeData
    Stored, // downloaded readings: formatted as scaled, texts of ParseReadBackData
};

// The display text of a reading ("12.35mΩ", "OL"), or nothing when the unit code is undefined
// and the reading is not an overload. Texts are translated in the variant's context.
std::optional<QString> decodeMeasurementRecord(const MeasurementRecord &record, RecordVariant variant);
