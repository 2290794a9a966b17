#pragma once

// The meter's replies: the tests of the three short replies and the fields read from them. The
// request frames and read lengths are in meterframes.h, the exchanges in meterexchange.h, the
// download stream in readbackstream.h, the 4-byte reading in measurementrecord.h.

#include "measurementrecord.h"
#include "meterframes.h"

#include <QString>

#include <array>
#include <cstddef>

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
