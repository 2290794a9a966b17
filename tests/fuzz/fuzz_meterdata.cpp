// libFuzzer entry: any bytes as a downloaded block with any stored-reading count, any four
// bytes as a live and a stored record, and any replies of the meter to a run of live polls.
//
// Input: one selector byte, then by its lowest bit
// - 0: two bytes of count (signed, little-endian), then the block. The first four bytes of the
//   block are also decoded as a single record in both variants.
// - 1: live polls until the input ends, each the meter's reply to the value request followed
//   by its reply to the mode request. A reply is a mark byte n and what follows: 0xFF is a read
//   error, 0xFE no reply at all, any other n a reply of the next n bytes (fewer where the input
//   ends first), which for n = 0 reads like a time-out. A reply past the end of the input is none.

#include "fuzzrequire.h"
#include "livepollchecks.h"
#include "measurementrecord.h"
#include "parsereadbackdata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint8_t livePollSelector = 0x01;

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

void checkDownload(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return;
    const int count = static_cast<std::int16_t>(data[0] | (data[1] << 8));
    const std::vector<unsigned char> block(data + 2, data + size);
    checkRecord(block);
    checkBlock(block, count);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    startLivePollSession();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & livePollSelector)
        checkLivePolls(data + 1, size - 1);
    else
        checkDownload(data + 1, size - 1);
    return 0;
}
