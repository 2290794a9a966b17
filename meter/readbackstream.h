#pragma once

// The download of stored readings: one stream of an 8-byte header, one 4-byte record per
// reading and a 16-bit trailer, laid over 64-byte input reports. Report 0 carries stream
// bytes 0 to 63; every later report carries 63 more in its bytes 1 to 63, its byte 0 being
// no part of the stream.

#include "meterframes.h"

#include <cstdint>

constexpr std::int64_t readBackHeaderSize = 8;
constexpr std::int64_t readBackRecordSize = 4;

// Index in the report buffer of stream byte streamOffset.
std::int64_t readBackBufferIndex(std::int64_t streamOffset);

// Stream offset of the trailer's low byte for a download of count readings.
std::int64_t readBackTrailerOffset(std::int64_t count);

// Bytes of report buffer that a download of count readings needs to be read whole.
std::int64_t readBackBufferSizeFor(std::int64_t count);

// The trailer the meter sends for count readings: 4 · count + 5, as a 16-bit number.
std::uint16_t readBackTrailerValue(std::int64_t count);

// Reports to read for a download of count readings (1 to 499): one per 15 readings plus one,
// or as many as the stream covers where that is more. Of these counts only 14 needs more: its
// trailer falls two bytes into a second report.
int readBackReportCount(int count);
