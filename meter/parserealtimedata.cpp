#include "parserealtimedata.h"

#include "hidaccess.h"
#include "meterexchange.h"
#include "meterprotocol.h"
#include "pollguard.h"

#include <array>

namespace {
constexpr std::size_t replyBufferSize = 64;
} // namespace

ParseRealTimeData::ParseRealTimeData(QObject *parent) : QObject(parent) {}

void ParseRealTimeData::setPollGuard(PollGuard *guard)
{
    pollGuard = guard;
}

void ParseRealTimeData::doRealTimeWork(hid_device *device)
{
    // On every poll, as on every view reset: a second hid_init changes nothing.
    hidInit();
    // A request queued before its handle was closed goes without a word: the window has
    // already moved on from that handle.
    if (pollGuard && !pollGuard->beginPoll(device))
        return;

    std::array<unsigned char, replyBufferSize> valueReply{};
    std::array<unsigned char, replyBufferSize> modeReply{};
    // Both requests go out even when the first read failed, so the meter is asked for its
    // mode on every poll.
    const int valueReadResult = exchange(device, cmdReadValue, valueReply.data(), valueReplyLength).read;
    const int modeReadResult = exchange(device, cmdReadMode, modeReply.data(), modeRangeReplyLength).read;
    if (pollGuard)
        pollGuard->endPoll();

    emit signalUsb(valueReadResult, modeReadResult);
    if (valueReadResult < 0 || modeReadResult < 0)
        return;

    // A read that timed out left its buffer zero, which fails its reply test below.
    QStringList values;
    QStringList modes;
    QStringList ranges;
    if (isValueReply(valueReply)) {
        const auto value = decodeMeasurementRecord(valueRecord(valueReply), RecordVariant::Live);
        if (!value)
            return;
        values.append(*value);
    }
    if (isModeRangeReply(modeReply)) {
        modes.append(modeText(modeReply));
        ranges.append(rangeText(modeReply));
    }
    emit finish(modes, ranges, values);
}
