/*
 * Maps download stream offsets to report-buffer indices, and derives from a reading count the
 * buffer size, the trailer's offset and value, and the number of reports to read.
 */
#include "readbackstream.h"

#include <algorithm>

namespace {
constexpr std::int64_t firstReportStreamBytes = 64;
constexpr std::int64_t laterReportStreamBytes = 63;
} // namespace

std::int64_t readBackBufferIndex(std::int64_t streamOffset)
{
    if (streamOffset < firstReportStreamBytes)
        return streamOffset;
    // One byte is skipped for each later report begun: stream 64 is buffer 65, stream 126 is 127,
    // and stream 127 is 129.
    const std::int64_t skippedFirstBytes =
        1 + (streamOffset - firstReportStreamBytes) / laterReportStreamBytes;
    return streamOffset + skippedFirstBytes;
}

std::int64_t readBackTrailerOffset(std::int64_t count)
{
    return readBackHeaderSize + readBackRecordSize * count;
}

std::int64_t readBackBufferSizeFor(std::int64_t count)
{
    // The trailer's high byte index plus one: 14 readings put the trailer at 64 and 65, needing 67
    // bytes.
    return readBackBufferIndex(readBackTrailerOffset(count) + 1) + 1;
}

std::uint16_t readBackTrailerValue(std::int64_t count)
{
    return static_cast<std::uint16_t>(readBackRecordSize * count + 5);
}

int readBackReportCount(int count)
{
    const std::int64_t reportSize = readBackReportSize;
    const std::int64_t covering = (readBackBufferSizeFor(count) + reportSize - 1) / reportSize;
    return static_cast<int>(std::max<std::int64_t>(count / 15 + 1, covering));
}
