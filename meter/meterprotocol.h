#pragma once

// The meter's request/reply protocol over HID reports: the request frames, the three short
// replies and the fields read from them. The download stream is in readbackstream.h, the
// 4-byte reading in measurementrecord.h.

#include "hiddevice.h"
#include "measurementrecord.h"
#include "meterids.h"

#include <QString>

#include <array>
#include <cstddef>


constexpr int hidReadTimeoutMs = 1000;

// A request as written through the HID library: report number 0, five fixed bytes, command.
using MeterRequest = std::array<unsigned char, 7>;

constexpr MeterRequest cmdQuery{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x08};
constexpr MeterRequest cmdReadBack{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x07};
constexpr MeterRequest cmdReadValue{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x05};
constexpr MeterRequest cmdReadMode{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00, 0x0A};

// Most bytes each reply kind is read with.
constexpr std::size_t statusReplyLength = 11;
constexpr std::size_t valueReplyLength = 12;
constexpr std::size_t modeRangeReplyLength = 11;

constexpr unsigned char replyMarker = 0xAB;        // byte 1 of every reply
constexpr unsigned char replyTypeStatus = 0x54;    // 'T', byte 5 of status and mode/range replies
constexpr unsigned char replyTypeValue = 0x52;     // 'R', byte 5 of a value reply
constexpr unsigned char replyTypeStored = 0x53;    // 'S', byte 5 of the download header
constexpr unsigned char modeRangeReplyCode = 0x0A; // byte 6 of a mode/range reply

// The bytes of one reply as read. Bytes the read did not deliver read as zero, as they do
// in the zero-filled buffers the replies are read into.
class ReplyView
{
public:
    ReplyView(const unsigned char *bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    template<std::size_t N>
    ReplyView(const std::array<unsigned char, N> &bytes) : m_bytes(bytes.data()), m_size(N) {}

    unsigned char at(std::size_t index) const { return index < m_size ? m_bytes[index] : 0; }

private:
    const unsigned char *m_bytes;
    std::size_t m_size;
};

bool isStatusReply(const ReplyView &reply);
bool isValueReply(const ReplyView &reply);
bool isModeRangeReply(const ReplyView &reply);

// Number of readings stored in the meter, from a status reply: 0 to 65535.
int storedReadingCount(const ReplyView &statusReply);
// The measurement record carried in bytes 6 to 9 of a value reply.
MeasurementRecord valueRecord(const ReplyView &valueReply);
// "自动" or "手动" by the ranging flag (byte 7), translated for the live table.
QString modeText(const ReplyView &modeRangeReply);
// The range of byte 8, "100kΩ" for code 1 down to "100μΩ" for code 10; empty for any other.
QString rangeText(const ReplyView &modeRangeReply);

struct ExchangeResult
{
    int written; // never tested: a lost request shows as a reply that times out
    int read;    // bytes read, 0 on time-out, negative on error
};

// Writes one request and reads one reply report of at most replyLength bytes into reply,
// which the caller has zero-filled. No retry, no flushing of earlier input.
ExchangeResult exchange(hid_device *device, const MeterRequest &request, unsigned char *reply,
                        std::size_t replyLength);
