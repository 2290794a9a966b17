#include "livepollchecks.h"

#include "fuzzrequire.h"
#include "hidaccess.h"
#include "mainwindow.h"
#include "meterprotocol.h"
#include "parserealtimedata.h"
#include "simmeter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QTableView>

#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr std::uint8_t readErrorMark = 0xFF;
constexpr std::uint8_t noReplyMark = 0xFE;
const QString liveTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
char programName[] = "fuzz_meterdata";

enum LiveColumn { numberColumn, timeColumn, modeColumn, rangeColumn, valueColumn, liveColumnCount };

// The meter's replies, one after another off the input: a mark byte, then for a reply with
// bytes that many of them. A reply past the end of the input is none at all.
class ReplyReader
{
public:
    ReplyReader(const std::uint8_t *data, std::size_t size) : next(data), end(data + size) {}

    bool atEnd() const { return next == end; }

    simmeter::ReplyFault nextReply()
    {
        if (atEnd())
            return simmeter::ReplyFault(simmeter::Fault::Silent);
        const std::uint8_t mark = *next++;
        if (mark == readErrorMark)
            return simmeter::ReplyFault(simmeter::Fault::ReadError);
        if (mark == noReplyMark)
            return simmeter::ReplyFault(simmeter::Fault::Silent);
        const std::size_t length = std::min(std::size_t(mark), std::size_t(end - next));
        std::vector<unsigned char> bytes(next, next + length);
        next += length;
        return simmeter::ReplyFault(std::move(bytes));
    }

private:
    const std::uint8_t *next;
    const std::uint8_t *end;
};

// What a read of at most replyLength bytes gives for this reply: an empty one reads like a
// time-out, and a long one is cut to the buffer the worker reads into.
int expectedReadResult(const simmeter::ReplyFault &reply, std::size_t replyLength)
{
    switch (reply.kind) {
    case simmeter::Fault::ReadError:
        return -1;
    case simmeter::Fault::Garbage:
        return int(std::min(reply.bytes.size(), replyLength));
    default:
        return 0;
    }
}

// What the worker emitted during one poll.
struct PollSignals
{
    int usbSignals = 0;
    int valueReadResult = 0;
    int modeReadResult = 0;
    int finishes = 0;
    QStringList modes;
    QStringList ranges;
    QStringList values;
};

// The application, the window and a worker wired to it as the client wires its own, set up
// once. The worker has no poll guard and runs in this thread, and the event loop never runs:
// no notice of the machine's own HID devices reaches the window to empty its table.
struct LiveSession
{
    LiveSession()
    {
        // The window posts itself a language change when it installs its translator; the
        // client's event loop delivers it before the first poll.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        liveView = window.findChild<QTableView *>(QStringLiteral("tableView"));
        require(liveView);
        QObject::connect(&worker, &ParseRealTimeData::signalUsb, &worker, [this](int value, int mode) {
            ++seen.usbSignals;
            seen.valueReadResult = value;
            seen.modeReadResult = mode;
        });
        QObject::connect(&worker, &ParseRealTimeData::finish, &worker,
                         [this](const QStringList &modes, const QStringList &ranges, const QStringList &values) {
                             ++seen.finishes;
                             seen.modes = modes;
                             seen.ranges = ranges;
                             seen.values = values;
                         });
        QObject::connect(&worker, &ParseRealTimeData::finish, &window, &MainWindow::handleRealTimeFinish);
    }

    QAbstractItemModel *liveTable() const { return liveView->model(); }

    int argc = 1;
    char *argv[2] = {programName, nullptr};
    QApplication application{argc, argv};
    MainWindow window;
    ParseRealTimeData worker;
    QTableView *liveView = nullptr;
    PollSignals seen;
};

LiveSession *session = nullptr;

QStringList rowTexts(const QAbstractItemModel &table, int row)
{
    QStringList texts;
    for (int column = 0; column < liveColumnCount; ++column)
        texts << table.index(row, column).data().toString();
    return texts;
}

void checkNewRow(const QStringList &row, int rowNumber, const PollSignals &seen)
{
    require(row[numberColumn] == QString::number(rowNumber));
    const QDateTime time = QDateTime::fromString(row[timeColumn], liveTimeFormat);
    require(time.isValid() && time.toString(liveTimeFormat) == row[timeColumn]);
    require(row[modeColumn] == seen.modes.first());
    require(row[rangeColumn] == seen.ranges.first());
    require(row[valueColumn] == seen.values.first());
}

void checkPoll(hid_device *meter, const simmeter::ReplyFault &valueReply, const simmeter::ReplyFault &modeReply)
{
    simmeter::setReplyFault(simmeter::commandReadValue, valueReply);
    simmeter::setReplyFault(simmeter::commandReadMode, modeReply);
    const int rowsBefore = session->liveTable()->rowCount();
    const QStringList lastRowBefore = rowsBefore > 0 ? rowTexts(*session->liveTable(), rowsBefore - 1) : QStringList();

    session->seen = PollSignals{};
    session->worker.doRealTimeWork(meter);
    const PollSignals &seen = session->seen;

    require(seen.usbSignals == 1);
    require(seen.valueReadResult == expectedReadResult(valueReply, valueReplyLength));
    require(seen.modeReadResult == expectedReadResult(modeReply, modeRangeReplyLength));
    require(seen.finishes <= 1);
    if (seen.finishes == 1)
        require(seen.valueReadResult >= 0 && seen.modeReadResult >= 0);
    require(seen.modes.size() <= 1 && seen.ranges.size() <= 1 && seen.values.size() <= 1);
    // Mode and range come from the same reply.
    require(seen.modes.size() == seen.ranges.size());
    require(seen.values.isEmpty() || !seen.values.first().isEmpty());

    const QAbstractItemModel &table = *session->liveTable();
    const bool rowDue = !seen.modes.isEmpty() && !seen.ranges.isEmpty() && !seen.values.isEmpty();
    require(table.columnCount() == liveColumnCount);
    require(table.rowCount() == rowsBefore + (rowDue ? 1 : 0));
    if (rowsBefore > 0)
        require(rowTexts(table, rowsBefore - 1) == lastRowBefore);
    if (rowDue)
        checkNewRow(rowTexts(table, rowsBefore), rowsBefore + 1, seen);
    require(simmeter::misuse().empty());
}

} // namespace

void startLivePollSession()
{
    // Never shown, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform takes its fonts from fontconfig, which never frees some of what it
    // allocates while the application and the window are set up; unmarked, that would be
    // reported as the first input's leak.
    __lsan::ScopedDisabler setUpOnce;
    // Kept to the process's end, as the client keeps its window.
    session = new LiveSession;
}

// Each input starts on a fresh meter, with a handle of its own, and ends with the live table
// emptied through the window's clear action: a finding then comes again from its input alone,
// and an input frees what its rows took, which libFuzzer would otherwise take for a leak and
// scan the heap for after nearly every input.
void checkLivePolls(const std::uint8_t *data, std::size_t size)
{
    simmeter::reset();
    hid_device *meter = hidOpenMeter();
    require(meter);
    ReplyReader replies(data, size);
    while (!replies.atEnd()) {
        const simmeter::ReplyFault valueReply = replies.nextReply();
        const simmeter::ReplyFault modeReply = replies.nextReply();
        checkPoll(meter, valueReply, modeReply);
    }
    hidClose(meter);
    require(simmeter::misuse().empty());
    QMetaObject::invokeMethod(&session->window, "on_clearAct_triggered");
    require(session->liveTable()->rowCount() == 0);
}
