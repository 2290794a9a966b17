/*
 * Runs each request as one write and one timed read; a download is one write and then a fixed
 * number of timed reads into back-to-back slots of one buffer.
 */
#include "meterexchange.h"

#include <hidapi.h>

ExchangeResult exchange(hid_device *device, const MeterRequest &request, unsigned char *reply,
                        std::size_t replyLength)
{
    ExchangeResult result;
    result.written = hid_write(device, request.data(), request.size());
    result.read = hid_read_timeout(device, reply, replyLength, hidReadTimeoutMs);
    return result;
}

DownloadResult downloadReports(hid_device *device, int reportCount)
{
    DownloadResult result;
    result.written = hid_write(device, cmdReadBack.data(), cmdReadBack.size());
    result.reports.assign(std::size_t(reportCount) * readBackReportSize, 0);
    result.lastRead = 0;
    // Reads go on after a failed one; report n lands at byte n · 64 (report 2 at byte 128), and
    // each read replaces lastRead.
    for (int report = 0; report < reportCount; ++report)
        result.lastRead = hid_read_timeout(device, result.reports.data() + std::size_t(report) * readBackReportSize,
                                           readBackReportSize, hidReadTimeoutMs);
    return result;
}
