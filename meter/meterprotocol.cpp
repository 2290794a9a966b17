/*
 * Tests the meter's short replies by their marker, type and code bytes, and reads the
 * stored-reading count, the measurement record and the mode and range texts from them. Every byte
 * goes through ReplyView::at, so a field beyond the bytes read comes back as zero and fails its
 * test rather than reading past the buffer. Mode and range texts are translated in the
 * ParseRealTimeData context, which is also the context their QT_TRANSLATE_NOOP marks use.
 */
#include "meterprotocol.h"

#include <QCoreApplication>

namespace {

// Range codes 1 to 10, from the largest range down; code 0 and every code above 10 name none.
const char *const rangeTexts[] = {
    "",
    QT_TRANSLATE_NOOP("ParseRealTimeData", "100kΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "10kΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "1kΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "100Ω"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "10Ω"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "1Ω"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "100mΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "10mΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "1mΩ"),
    QT_TRANSLATE_NOOP("ParseRealTimeData", "100μΩ"),
};
// There are eleven entries, so the valid codes are 1 to 10; the empty first entry only keeps each
// index equal to its code.
constexpr std::size_t rangeCodeCount = sizeof(rangeTexts) / sizeof(rangeTexts[0]);

const char *const autoRangingText = QT_TRANSLATE_NOOP("ParseRealTimeData", "自动");
const char *const manualRangingText = QT_TRANSLATE_NOOP("ParseRealTimeData", "手动");

QString translatedForLiveTable(const char *text)
{
    return QCoreApplication::translate("ParseRealTimeData", text);
}

} // namespace

bool isStatusReply(const ReplyView &reply)
{
    return reply.at(1) == replyMarker && reply.at(5) == replyTypeStatus;
}

bool isValueReply(const ReplyView &reply)
{
    return reply.at(1) == replyMarker && reply.at(5) == replyTypeValue;
}

// A mode/range reply shares its type letter with the status reply; byte 6 tells them apart.
bool isModeRangeReply(const ReplyView &reply)
{
    return isStatusReply(reply) && reply.at(6) == modeRangeReplyCode;
}

int storedReadingCount(const ReplyView &statusReply)
{
    // The count is little-endian 16-bit: byte 7 = 0x2C and byte 8 = 0x01 give 44 + 256 = 300.
    return statusReply.at(7) + 256 * statusReply.at(8);
}

MeasurementRecord valueRecord(const ReplyView &valueReply)
{
    return {valueReply.at(6), valueReply.at(7), valueReply.at(8), valueReply.at(9)};
}

QString modeText(const ReplyView &modeRangeReply)
{
    return translatedForLiveTable(modeRangeReply.at(7) != 0 ? autoRangingText : manualRangingText);
}

QString rangeText(const ReplyView &modeRangeReply)
{
    const std::size_t code = modeRangeReply.at(8);
    if (code == 0 || code >= rangeCodeCount)
        return QString();
    return translatedForLiveTable(rangeTexts[code]);
}
