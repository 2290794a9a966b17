/*
 * Checks a downloaded report buffer and turns its stored readings into display texts, answering
 * each call with one finish signal. StreamReader maps stream offsets to buffer indices through
 * readBackBufferIndex, so the header, records and trailer are read as one stream despite the extra
 * byte that starts each later report. The size check must come first because StreamReader indexes
 * the vector without checking; after it come the header markers, the trailer, and then each record
 * decoded in order.
 */
#include "parsereadbackdata.h"

#include "measurementrecord.h"
#include "meterprotocol.h"
#include "readbackstream.h"

namespace {

constexpr unsigned char streamSecondMarker = 0xCD;

class StreamReader
{
public:
    explicit StreamReader(const std::vector<unsigned char> &buffer) : m_buffer(buffer) {}

    // There is no bounds check here; every offset read must lie below the trailer's end, which the
    // size test in doReadBackWork has already confirmed.
    unsigned char at(std::int64_t streamOffset) const
    {
        return m_buffer[static_cast<std::size_t>(readBackBufferIndex(streamOffset))];
    }

private:
    const std::vector<unsigned char> &m_buffer;
};

} // namespace

ParseReadBackData::ParseReadBackData(QObject *parent) : QObject(parent), readSuccess(true) {}

void ParseReadBackData::doReadBackWork(const std::vector<unsigned char> &read_buf, int total_num)
{
    // A negative count or a buffer that cannot hold the whole stream is a failed transfer;
    // nothing outside the buffer is read.
    if (total_num < 0 || std::int64_t(read_buf.size()) < readBackBufferSizeFor(total_num)) {
        readSuccess = false;
        emit finish(QStringList(), readSuccess);
        return;
    }

    const StreamReader stream(read_buf);
    const std::int64_t trailerOffset = readBackTrailerOffset(total_num);
    const bool headerValid = stream.at(1) == replyMarker && stream.at(2) == streamSecondMarker
                             && stream.at(5) == replyTypeStored;
    // The trailer is checked only once the header has passed; for 2 readings it sits at stream
    // offset 16 and must equal 13.
    const bool trailerValid = headerValid
                              && stream.at(trailerOffset) + 256 * stream.at(trailerOffset + 1)
                                     == readBackTrailerValue(total_num);
    if (!trailerValid) {
        readSuccess = false;
        emit finish(QStringList(), readSuccess);
        return;
    }

    readSuccess = true;
    QStringList resistanceValues;
    for (int k = 0; k < total_num; ++k) {
        // Record k starts after the 8-byte header: k = 20 gives stream offset 88, which is buffer
        // index 89.
        const std::int64_t offset = readBackHeaderSize + readBackRecordSize * k;
        const MeasurementRecord record{stream.at(offset), stream.at(offset + 1), stream.at(offset + 2),
                                       stream.at(offset + 3)};
        const auto text = decodeMeasurementRecord(record, RecordVariant::Stored);
        if (!text) {
            // The texts decoded so far go with the failure; the window shows none of them.
            readSuccess = false;
            break;
        }
        resistanceValues.append(*text);
    }
    emit finish(resistanceValues, readSuccess);
}
