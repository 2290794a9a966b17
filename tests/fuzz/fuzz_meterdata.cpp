// libFuzzer entry: any bytes as a downloaded block with any stored-reading count, and any
// four bytes as a live and a stored record.
//
// Input: two bytes of count (signed, little-endian), then the block. The first four bytes of
// the block are also decoded as a single record in both variants.

#include "measurementrecord.h"
#include "parsereadbackdata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkRecord(const std::vector<unsigned char> &block)
{
    if (block.size() < 4)
        return;
    const MeasurementRecord record{block[0], block[1], block[2], block[3]};
    const auto live = decodeMeasurementRecord(record, RecordVariant::Live);
    const auto stored = decodeMeasurementRecord(record, RecordVariant::Stored);
    // Both variants agree on what is a reading at all; only the last digit may differ.
    require(live.has_value() == stored.has_value());
    require(!live || !live->isEmpty());
}

void checkBlock(const std::vector<unsigned char> &block, int count)
{
    ParseReadBackData worker;
    int finishes = 0;
    QObject::connect(&worker, &ParseReadBackData::finish,
                     [&](const QStringList &values, bool success) {
                         ++finishes;
                         if (success)
                             require(values.size() == (count > 0 ? count : 0));
                         else
                             require(values.size() < (count > 0 ? count : 1));
                     });
    worker.doReadBackWork(block, count);
    require(finishes == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int count = static_cast<std::int16_t>(data[0] | (data[1] << 8));
    const std::vector<unsigned char> block(data + 2, data + size);
    checkRecord(block);
    checkBlock(block, count);
    return 0;
}
