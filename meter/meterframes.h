#pragma once

// The meter on the bus, free of Qt: how it is found, the request frames, and how much of each
// reply is read and for how long. The reply tests and texts are in meterprotocol.h, the layout
// of a download in readbackstream.h.

#include <array>
#include <cstddef>

// The first attached HID device with these ids is the meter.
constexpr unsigned short meterVendorId = 0x1A86;
constexpr unsigned short meterProductId = 0xE429;

// Every read of the protocol waits this long for its report.
constexpr int hidReadTimeoutMs = 1000;

// A request as written through the HID library: report number 0, five fixed bytes, command.
using MeterRequest = std::array<unsigned char, 7>;

constexpr MeterRequest cmdQuery{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x08};
constexpr MeterRequest cmdReadBack{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x07};
constexpr MeterRequest cmdReadValue{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x05};
constexpr MeterRequest cmdReadMode{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x0A};

// Most bytes each reply kind is read with; a download comes in reports of readBackReportSize.
constexpr std::size_t statusReplyLength = 11;
constexpr std::size_t valueReplyLength = 12;
constexpr std::size_t modeRangeReplyLength = 11;
constexpr std::size_t readBackReportSize = 64;
