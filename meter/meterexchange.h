#pragma once

// The meter's exchanges through the HID library, free of Qt: a request with its one reply, and
// the download of the stored readings. No retry, no flushing of earlier input.

#include "hidhandle.h"
#include "meterframes.h"

#include <cstddef>
#include <vector>

struct ExchangeResult
{
    int written; // never tested: a lost request shows as a reply that times out
    int read;    // bytes read, 0 on time-out, negative on error
};

// Writes one request and reads one reply report of at most replyLength bytes into reply,
// which the caller has zero-filled.
ExchangeResult exchange(hid_device *device, const MeterRequest &request, unsigned char *reply,
                        std::size_t replyLength);

struct DownloadResult
{
    int written;  // never tested, as in exchange()
    int lastRead; // the result of the last report's read, the only one that decides on failure
    // reportCount reports of readBackReportSize bytes one after another; a report that was not
    // delivered whole stays zero where it was not.
    std::vector<unsigned char> reports;
};

// Writes the download request and reads reportCount reports (at least one) of the download.
DownloadResult downloadReports(hid_device *device, int reportCount);
