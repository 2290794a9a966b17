// The meter's exchanges without Qt: what goes to the HID library and what comes back, against
// the simulated meter.

#include "hidaccess.h"
#include "meterexchange.h"
#include "simmeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Readings are numbered 1 to count, low byte then high byte, so every stored reading differs and a
// report placed out of order shows up in the comparison.
std::vector<simmeter::Record> numberedRecords(int count)
{
    std::vector<simmeter::Record> records;
    for (int k = 1; k <= count; ++k)
        records.push_back({static_cast<unsigned char>(k & 0xFF), static_cast<unsigned char>(k >> 8), 0x22, 0x02});
    return records;
}

// The reports as the meter sends them, one after another, as the download should hold them.
std::vector<unsigned char> reportBytes(const std::vector<simmeter::Record> &records)
{
    // Joins the simulator's own split into reports. This gives the exact bytes the download must
    // return, and their length divided by readBackReportSize gives the report count to request.
    std::vector<unsigned char> bytes;
    for (const auto &report : simmeter::downloadReports(records))
        bytes.insert(bytes.end(), report.begin(), report.end());
    return bytes;
}

std::vector<unsigned char> frameOf(const MeterRequest &request)
{
    // Turns the request into a vector so it can be compared with the frame bytes the simulator
    // recorded.
    return {request.begin(), request.end()};
}

// Each case starts with a fresh meter, opened, and ends with it closed and no misuse seen.
class MeterExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override { openFreshMeter(); }
    void TearDown() override { closeMeter(); }

    void openFreshMeter()
    {
        // The reset comes before opening, so calls made by the open belong to this case;
        // OpenSwitchesToNonBlockingMode relies on that to find exactly one non-blocking call.
        simmeter::reset();
        device = hidOpenMeter();
        ASSERT_NE(device, nullptr);
    }
    void closeMeter()
    {
        hidClose(device);
        // Misuse the simulator collected is turned into failures only after the close, so misuse
        // reported during the close is included.
        device = nullptr;
        for (const std::string &message : simmeter::takeMisuse())
            ADD_FAILURE() << message;
    }
    // Loop-based tests call this for each table row, so every row gets its own fresh meter and
    // misuse check, as a separate test would.
    void nextCase()
    {
        closeMeter();
        openFreshMeter();
    }

    hid_device *device = nullptr;
};

TEST_F(MeterExchangeTest, OpenSwitchesToNonBlockingMode)
{
    const auto calls = simmeter::nonblockingCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handle, device);
    EXPECT_EQ(calls[0].nonblock, 1);
}

struct ShortExchange
{
    const char *name;
    MeterRequest request;
    std::size_t replyLength;
    simmeter::Fault fault;
    int read; // what the read answers
};

TEST_F(MeterExchangeTest, ExchangeWritesTheRequestAndReadsOneReply)
{
    const ShortExchange cases[] = {
        {"status answered", cmdQuery, statusReplyLength, simmeter::Fault::None, 11},
        {"value answered", cmdReadValue, valueReplyLength, simmeter::Fault::None, 12},
        {"mode and range answered", cmdReadMode, modeRangeReplyLength, simmeter::Fault::None, 11},
        {"no reply", cmdReadValue, valueReplyLength, simmeter::Fault::Silent, 0},
        {"read error", cmdReadMode, modeRangeReplyLength, simmeter::Fault::ReadError, -1},
    };
    for (const ShortExchange &c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        // The fault is keyed by byte 6 of the request frame, so it applies to this request's
        // reply.
        simmeter::setReplyFault(c.request[6], c.fault);
        // Zero-filled and as large as any reply length, so the test can check that a silent or
        // failed read copies nothing into it.
        std::array<unsigned char, 64> reply{};

        const ExchangeResult result = exchange(device, c.request, reply.data(), c.replyLength);

        EXPECT_EQ(result.written, int(c.request.size()));
        EXPECT_EQ(result.read, c.read);
        const auto frames = simmeter::writtenFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bytes, frameOf(c.request));
        const auto reads = simmeter::readCalls();
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].length, c.replyLength);
        EXPECT_EQ(reads[0].timeoutMs, hidReadTimeoutMs);
        if (c.read <= 0) {
            EXPECT_TRUE(std::all_of(reply.begin(), reply.end(), [](unsigned char byte) { return byte == 0; }));
        }
    }
}

TEST_F(MeterExchangeTest, DownloadReadsEveryReportIntoOneBuffer)
{
    for (const int count : {1, 14, 15, 20, 499}) {
        SCOPED_TRACE("readings: " + std::to_string(count));
        nextCase();
        const auto records = numberedRecords(count);
        simmeter::setStoredRecords(records);
        const std::vector<unsigned char> expected = reportBytes(records);
        // The report count comes from the simulator's split rather than from the reading count.
        const int reportCount = int(expected.size() / readBackReportSize);

        const DownloadResult download = downloadReports(device, reportCount);

        EXPECT_EQ(download.written, int(cmdReadBack.size()));
        // lastRead holds only the final read's result, which is a full report length when the
        // download succeeds.
        EXPECT_EQ(download.lastRead, int(readBackReportSize));
        EXPECT_EQ(download.reports, expected);
        const auto frames = simmeter::writtenFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bytes, frameOf(cmdReadBack));
        const auto reads = simmeter::readCalls();
        // There is one read per report, each asking for exactly readBackReportSize bytes with the
        // same timeout as the short exchanges.
        ASSERT_EQ(reads.size(), std::size_t(reportCount));
        for (const auto &read : reads) {
            EXPECT_EQ(read.length, readBackReportSize);
            EXPECT_EQ(read.timeoutMs, hidReadTimeoutMs);
        }
    }
}

struct FaultedDownload
{
    const char *name;
    int faultedReport; // of the three reports of 40 readings
    simmeter::Fault fault;
    int lastRead;
    int zeroReport; // the report that stays zero
};

// Only the last read's result says whether the download failed; a report that did not come
// stays zero for the read-back worker's checks to find.
TEST_F(MeterExchangeTest, TheLastReadDecidesAndAMissingReportStaysZero)
{
    const FaultedDownload cases[] = {
        {"earlier report read fails", 0, simmeter::Fault::ReadError, 64, 0},
        {"last report read fails", 2, simmeter::Fault::ReadError, -1, 2},
        {"last report never comes", 2, simmeter::Fault::Silent, 0, 2},
    };
    const auto records = numberedRecords(40);
    const std::vector<unsigned char> whole = reportBytes(records);
    // Keeps the case table meaningful, since report indices 0 to 2 only make sense if 40 readings
    // make three reports.
    ASSERT_EQ(whole.size(), 3 * readBackReportSize);
    for (const FaultedDownload &c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        simmeter::setStoredRecords(records);
        simmeter::setDownloadReportFault(c.faultedReport, c.fault);

        const DownloadResult download = downloadReports(device, 3);

        // A failure on an earlier report still leaves lastRead at 64, a full report, because only
        // the last read's result is kept.
        EXPECT_EQ(download.lastRead, c.lastRead);
        std::vector<unsigned char> expected = whole;
        // The expected bytes are the whole download with the faulted report zeroed; for report 2
        // that is readBackReportSize bytes starting at 2 × readBackReportSize.
        std::fill_n(expected.begin() + std::ptrdiff_t(c.zeroReport * readBackReportSize), readBackReportSize, 0);
        EXPECT_EQ(download.reports, expected);
    }
}

} // namespace
