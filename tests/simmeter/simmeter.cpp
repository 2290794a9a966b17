#include "simmeter.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned short meterVendorId = 0x1A86;
constexpr unsigned short meterProductId = 0xE429;

constexpr std::size_t reportSize = 64;
constexpr std::array<unsigned char, 6> requestPrefix{0x00, 0x05, 0xAB, 0xCD, 0x05, 0x00};
constexpr std::size_t requestSize = requestPrefix.size() + 1;

constexpr unsigned char replyMarker = 0xAB;
constexpr unsigned char secondMarker = 0xCD; // byte 2: examined in the download header only
constexpr unsigned char typeStatus = 0x54;   // 'T'
constexpr unsigned char typeValue = 0x52;    // 'R'
constexpr unsigned char typeStored = 0x53;   // 'S'
constexpr unsigned char filler = 0xEE;       // every byte the client has no business looking at
constexpr unsigned char faultyMarker = 0xAA;
constexpr std::size_t streamHeaderSize = 8;
constexpr std::size_t recordSize = 4;
constexpr int maxStatusCount = 0xFFFF;

constexpr unsigned char initialRangingFlag = 0x01; // automatic ranging
constexpr unsigned char initialRangeCode = 1;

constexpr int untakenMisuseExitCode = 1;

constexpr const wchar_t *noError = L"Success";
constexpr const wchar_t *noMeterError = L"No HID devices with requested VID/PID found in the system.";
constexpr const wchar_t *removedError = L"No such device";
constexpr const wchar_t *ioError = L"Input/output error";
constexpr const wchar_t *closedError = L"The handle was closed";

struct Report
{
    std::vector<unsigned char> bytes;
    bool error = false;
    Clock::time_point readyAt;
};

} // namespace

struct hid_device_
{
    explicit hid_device_(int serial) : serial(serial) {}

    const int serial; // names the handle in misuse messages
    // Entered before the model lock is taken, so that overlapping calls are seen even though
    // the lock serialises their work.
    std::atomic<int> callsInside{0};
    std::atomic<const char *> lastCallEntered{""};

    // Guarded by the model mutex.
    bool closed = false;
    bool unplugged = false;
    bool nonBlocking = false;
    std::deque<Report> input;
    const wchar_t *lastError = noError;
};

namespace {

struct Settings
{
    bool attached = true;
    std::vector<simmeter::Record> storedRecords;
    int statusCountOverride = -1;
    simmeter::Record valueRecord{0, 0, 0, 0};
    unsigned char rangingFlag = initialRangingFlag;
    unsigned char rangeCode = initialRangeCode;
    std::map<unsigned char, simmeter::ReplyFault> replyFaults;
    std::map<int, simmeter::ReplyFault> downloadReportFaults;
    bool waitRealTimeout = false;
    int replyDelayMs = 0;
    bool reuseClosedHandles = false;
    double timeScale = 1.0;
};

void failOnUntakenMisuse();

struct Model
{
    Model() { std::atexit(failOnUntakenMisuse); }

    std::mutex mutex;
    std::condition_variable inputQueued; // also signalled when a handle closes or is unplugged
    Settings settings;
    std::vector<std::unique_ptr<hid_device_>> handles; // open and closed ones, until reset
    int nextSerial = 1;
    const wchar_t *globalError = noError;

    std::vector<simmeter::WrittenFrame> writes;
    std::vector<simmeter::ReadCall> reads;
    std::vector<simmeter::NonblockingCall> nonblockingCalls;
    int initCalls = 0;
    int exitCalls = 0;
    int openCalls = 0;
    int closeCalls = 0;
    std::vector<std::string> misuse;
    std::FILE *callLog = nullptr; // kept across resets
    int waitingReads = 0;         // reads inside takeReport, which gives up the lock only to wait
};

// Never destroyed: threads still inside the library and the exit handler may use it after
// static destructors have run.
Model &model()
{
    static Model *const instance = new Model;
    return *instance;
}

std::atomic<int> globalCallsInside{0};
std::atomic<const char *> lastGlobalCallEntered{""};
std::atomic<int> globalCallHoldUs{0};
// Overlapping calls seen so far, on handles and of the global calls alike.
std::atomic<unsigned> overlapsSeen{0};

// The line is only built while a log is open: every call of every test passes here.
template<typename MakeLine>
void logLocked(Model &m, MakeLine makeLine)
{
    if (!m.callLog)
        return;
    std::fprintf(m.callLog, "%s\n", std::string(makeLine()).c_str());
    std::fflush(m.callLog);
}

std::string hexBytes(const unsigned char *bytes, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < size; ++index) {
        text += index == 0 ? "" : " ";
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 0x0F];
    }
    return text;
}

// A span of meter milliseconds in real time.
Clock::duration realTime(const Settings &s, int meterMs)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(double(meterMs) * s.timeScale));
}

void recordMisuseLocked(Model &m, std::string message)
{
    std::fprintf(stderr, "simmeter: misuse: %s\n", message.c_str());
    logLocked(m, [&] { return "misuse: " + message; });
    m.misuse.push_back(std::move(message));
}

void recordMisuse(std::string message)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    recordMisuseLocked(m, std::move(message));
}

void failOnUntakenMisuse()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.misuse.empty())
        return;
    std::fprintf(stderr, "simmeter: the process ends with %zu misuse(s) of the HID library that no test took:\n",
                 m.misuse.size());
    for (const std::string &message : m.misuse)
        std::fprintf(stderr, "  %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(untakenMisuseExitCode);
}

std::string handleName(const hid_device_ *dev)
{
    return "handle #" + std::to_string(dev->serial);
}

// Counts the calling thread as inside a call on one handle, or inside the global calls when
// `dev` is null, for the whole call, waits included. A second thread found inside is misuse.
// The other call's name is the one entered last; two calls entering at the same instant may
// name each other imprecisely, but the overlap itself is always caught.
class CallScope
{
public:
    CallScope(const char *call, hid_device_ *dev)
        : m_overlapsBefore(overlapsSeen.load())
        , m_inside(dev ? dev->callsInside : globalCallsInside)
        , m_other((dev ? dev->lastCallEntered : lastGlobalCallEntered).exchange(call))
        , m_overlap(m_inside.fetch_add(1) > 0)
    {
        if (!m_overlap)
            return;
        ++overlapsSeen;
        if (dev)
            recordMisuse(std::string(call) + " on " + handleName(dev) + " while another thread is inside "
                         + m_other + " on it");
        else
            recordMisuse(std::string(call) + " while another thread is inside " + m_other
                         + ": the library's global calls are not thread-safe");
    }
    ~CallScope() { m_inside.fetch_sub(1); }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    // Whether this call and another have overlapped since it entered. Counted from before
    // its own entry, so that of two calls that overlap, each sees it, whichever came first.
    bool overlapSeen() const { return overlapsSeen.load() != m_overlapsBefore; }

private:
    const unsigned m_overlapsBefore;
    std::atomic<int> &m_inside;
    const char *const m_other;
    const bool m_overlap;
};

// The hold widens the window in which another thread's call overlaps this one; once one has,
// it has done its work and ends, so that a test can hold for long without waiting that long.
void holdGlobalCall(const CallScope &call)
{
    const int holdUs = globalCallHoldUs.load();
    if (holdUs <= 0)
        return;
    // Held by spinning: on Windows a sleep shorter than a millisecond returns at once.
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(holdUs);
    while (Clock::now() < until && !call.overlapSeen())
        std::this_thread::yield();
}

void recordNullHandle(const char *call)
{
    recordMisuse(std::string(call) + " with a null handle");
}

// Under the model lock. A closed handle is misuse; the call then fails.
bool stillOpen(Model &m, hid_device_ *dev, const char *call)
{
    if (!dev->closed)
        return true;
    recordMisuseLocked(m, std::string(call) + " on " + handleName(dev) + " after hid_close");
    return false;
}

simmeter::ReplyFault faultFor(const std::map<unsigned char, simmeter::ReplyFault> &faults, unsigned char command)
{
    const auto found = faults.find(command);
    return found == faults.end() ? simmeter::ReplyFault{} : found->second;
}

unsigned char otherType(unsigned char type)
{
    return type == typeStatus ? typeValue : typeStatus;
}

std::vector<unsigned char> shortReply(unsigned char type)
{
    std::vector<unsigned char> bytes(reportSize, filler);
    bytes[1] = replyMarker;
    bytes[2] = secondMarker;
    bytes[5] = type;
    return bytes;
}

// Byte faults of one reply; for a download `bytes` is its first report, which holds the header.
void changeBytes(std::vector<unsigned char> &bytes, unsigned char command, simmeter::Fault kind)
{
    if (kind == simmeter::Fault::WrongMarker)
        bytes[1] = faultyMarker;
    else if (kind == simmeter::Fault::WrongType)
        bytes[5] = otherType(bytes[5]);
    else if (kind == simmeter::Fault::WrongModeByte && command == simmeter::commandReadMode)
        bytes[6] = simmeter::commandQuery; // the byte 6 of a status reply, whose type letter it shares
}

// Delivery faults: Silent drops the report, ReadError puts an error in its place, Short cuts it,
// Garbage replaces it.
std::optional<Report> deliverable(Report report, const simmeter::ReplyFault &fault)
{
    switch (fault.kind) {
    case simmeter::Fault::Silent:
        return std::nullopt;
    case simmeter::Fault::ReadError:
        report.bytes.clear();
        report.error = true;
        break;
    case simmeter::Fault::Short:
        report.bytes.resize(std::min(fault.length, report.bytes.size()));
        break;
    case simmeter::Fault::Garbage:
        report.bytes.assign(fault.bytes.begin(),
                            fault.bytes.begin() + std::ptrdiff_t(std::min(fault.bytes.size(), reportSize)));
        break;
    default:
        break;
    }
    return report;
}

bool isRequest(const std::vector<unsigned char> &frame)
{
    return frame.size() == requestSize && std::equal(requestPrefix.begin(), requestPrefix.end(), frame.begin());
}

std::vector<std::vector<unsigned char>> replyReports(const Settings &s, unsigned char command,
                                                     const simmeter::ReplyFault &fault)
{
    std::vector<std::vector<unsigned char>> reports;
    switch (command) {
    case simmeter::commandQuery: {
        // Two bytes carry the count, so a list of more than 65535 records wraps.
        const int count = s.statusCountOverride >= 0 ? s.statusCountOverride
                                                     : static_cast<int>(s.storedRecords.size() & maxStatusCount);
        std::vector<unsigned char> bytes = shortReply(typeStatus);
        // A status reply repeats the query's command byte where a mode reply has 0x0A.
        bytes[6] = simmeter::commandQuery;
        bytes[7] = static_cast<unsigned char>(count & 0xFF);
        bytes[8] = static_cast<unsigned char>(count >> 8);
        reports.push_back(bytes);
        break;
    }
    case simmeter::commandReadValue: {
        std::vector<unsigned char> bytes = shortReply(typeValue);
        std::copy(s.valueRecord.begin(), s.valueRecord.end(), bytes.begin() + 6);
        reports.push_back(bytes);
        break;
    }
    case simmeter::commandReadMode: {
        std::vector<unsigned char> bytes = shortReply(typeStatus);
        bytes[6] = simmeter::commandReadMode;
        bytes[7] = s.rangingFlag;
        bytes[8] = s.rangeCode;
        reports.push_back(bytes);
        break;
    }
    case simmeter::commandReadBack:
        for (const auto &report :
             simmeter::downloadReports(s.storedRecords, fault.kind == simmeter::Fault::WrongTrailer))
            reports.emplace_back(report.begin(), report.end());
        break;
    default:
        return reports;
    }
    changeBytes(reports.front(), command, fault.kind);
    return reports;
}

// Under the model lock: the reply to a written frame lands in the queue of every open handle.
void answer(Model &m, const std::vector<unsigned char> &frame)
{
    if (!isRequest(frame))
        return;
    const unsigned char command = frame.back();
    const simmeter::ReplyFault fault = faultFor(m.settings.replyFaults, command);
    const Clock::time_point readyAt = Clock::now() + realTime(m.settings, m.settings.replyDelayMs);
    const std::vector<std::vector<unsigned char>> reports = replyReports(m.settings, command, fault);

    std::vector<Report> queued;
    for (std::size_t index = 0; index < reports.size(); ++index) {
        std::optional<Report> report = deliverable(Report{reports[index], false, readyAt}, fault);
        if (report && command == simmeter::commandReadBack) {
            const auto reportFault = m.settings.downloadReportFaults.find(static_cast<int>(index));
            if (reportFault != m.settings.downloadReportFaults.end())
                report = deliverable(*report, reportFault->second);
        }
        if (report)
            queued.push_back(*report);
    }
    if (queued.empty())
        return;
    for (const auto &handle : m.handles)
        if (!handle->closed && !handle->unplugged)
            handle->input.insert(handle->input.end(), queued.begin(), queued.end());
    m.inputQueued.notify_all();
}

// Counts a read as waiting while it is in takeReport: the waits are the only place where it
// lets go of the model lock, so whoever holds the lock and sees it counted sees it waiting.
class WaitingRead
{
public:
    explicit WaitingRead(Model &m) : m_model(m) { ++m_model.waitingReads; }
    ~WaitingRead() { --m_model.waitingReads; }
    WaitingRead(const WaitingRead &) = delete;
    WaitingRead &operator=(const WaitingRead &) = delete;

private:
    Model &m_model;
};

// Under the model lock, which the waits give up. A negative time-out waits without end.
// A report is taken when it was due by the read's deadline, even if this thread wakes after
// both: whether a reply came in time follows the meter's timing, not the test machine's load.
int takeReport(Model &m, std::unique_lock<std::mutex> &lock, hid_device_ *dev, unsigned char *data,
               std::size_t length, int timeoutMs)
{
    const WaitingRead waiting(m);
    const bool forever = timeoutMs < 0;
    const Clock::time_point deadline = Clock::now() + realTime(m.settings, std::max(timeoutMs, 0));
    for (;;) {
        if (dev->closed || dev->unplugged) {
            dev->lastError = dev->closed ? closedError : removedError;
            return -1;
        }
        const Clock::time_point now = Clock::now();
        if (!dev->input.empty()) {
            const Clock::time_point readyAt = dev->input.front().readyAt;
            if (readyAt <= now && (forever || readyAt <= deadline)) {
                const Report report = std::move(dev->input.front());
                dev->input.pop_front();
                if (report.error) {
                    dev->lastError = ioError;
                    return -1;
                }
                const std::size_t copied = std::min(length, report.bytes.size());
                std::copy_n(report.bytes.begin(), copied, data);
                dev->lastError = noError;
                return static_cast<int>(copied);
            }
            if (!forever && deadline <= now)
                break;
            m.inputQueued.wait_until(lock, forever ? readyAt : std::min(readyAt, deadline));
        } else if (!m.settings.waitRealTimeout) {
            break;
        } else if (forever) {
            m.inputQueued.wait(lock);
        } else {
            if (deadline <= now)
                break;
            m.inputQueued.wait_until(lock, deadline);
        }
    }
    dev->lastError = noError;
    return 0;
}

// hid_read_timeout, and hid_read with the time-out its blocking mode gives (no value).
int readInput(const char *call, hid_device *dev, unsigned char *data, std::size_t length,
              std::optional<int> timeoutMs)
{
    Model &m = model();
    if (!dev) {
        recordNullHandle(call);
        std::lock_guard<std::mutex> lock(m.mutex);
        m.reads.push_back({nullptr, length, timeoutMs.value_or(-1), -1});
        return -1;
    }
    CallScope scope(call, dev);
    std::unique_lock<std::mutex> lock(m.mutex);
    const int effectiveTimeoutMs = timeoutMs.value_or(dev->nonBlocking ? 0 : -1);
    int result = -1;
    if (stillOpen(m, dev, call)) {
        if (!data && length > 0)
            recordMisuseLocked(m, std::string(call) + " on " + handleName(dev) + " into a null buffer");
        else
            result = takeReport(m, lock, dev, data, length, effectiveTimeoutMs);
    }
    m.reads.push_back({dev, length, effectiveTimeoutMs, result});
    logLocked(m, [&] {
        return std::string(call) + " " + handleName(dev) + " length " + std::to_string(length) + " timeout "
               + std::to_string(effectiveTimeoutMs) + " -> " + std::to_string(result)
               + (result > 0 ? ": " + hexBytes(data, std::size_t(result)) : "");
    });
    return result;
}

void requireRange(bool inRange, const char *what)
{
    if (!inRange)
        throw std::invalid_argument(std::string("simmeter: ") + what + " out of range");
}

} // namespace

extern "C" {

int hid_init(void)
{
    CallScope scope("hid_init", nullptr);
    holdGlobalCall(scope);
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.initCalls;
    m.globalError = noError;
    logLocked(m, [&] { return "hid_init"; });
    return 0;
}

int hid_exit(void)
{
    CallScope scope("hid_exit", nullptr);
    holdGlobalCall(scope);
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.exitCalls;
    m.globalError = noError;
    logLocked(m, [&] { return "hid_exit"; });
    return 0;
}

hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *serial_number)
{
    CallScope scope("hid_open", nullptr);
    holdGlobalCall(scope);
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.openCalls;
    // The simulated meter has no serial number, so a call that names one finds no device.
    if (!m.settings.attached || vendor_id != meterVendorId || product_id != meterProductId || serial_number) {
        m.globalError = noMeterError;
        logLocked(m, [&] { return "hid_open -> no meter"; });
        return nullptr;
    }
    m.globalError = noError;
    if (m.settings.reuseClosedHandles) {
        // Like a real allocator handing out freed memory again: the newest closed handle comes
        // back as a fresh one at the same address.
        const auto closed = std::find_if(m.handles.rbegin(), m.handles.rend(), [](const auto &handle) {
            return handle->closed && handle->callsInside.load() == 0;
        });
        if (closed != m.handles.rend()) {
            hid_device_ *handle = closed->get();
            handle->closed = false;
            handle->unplugged = false;
            handle->nonBlocking = false;
            handle->input.clear();
            handle->lastError = noError;
            logLocked(m, [&] { return "hid_open -> " + handleName(handle) + " (reused)"; });
            return handle;
        }
    }
    m.handles.push_back(std::make_unique<hid_device_>(m.nextSerial++));
    logLocked(m, [&] { return "hid_open -> " + handleName(m.handles.back().get()); });
    return m.handles.back().get();
}

int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    if (!dev) {
        recordNullHandle("hid_set_nonblocking");
        return -1;
    }
    CallScope scope("hid_set_nonblocking", dev);
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.nonblockingCalls.push_back({dev, nonblock});
    logLocked(m, [&] { return "hid_set_nonblocking " + handleName(dev) + " " + std::to_string(nonblock); });
    if (!stillOpen(m, dev, "hid_set_nonblocking"))
        return -1;
    dev->nonBlocking = nonblock != 0;
    return 0;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    Model &m = model();
    std::vector<unsigned char> frame;
    if (data)
        frame.assign(data, data + length);
    if (!dev) {
        recordNullHandle("hid_write");
        std::lock_guard<std::mutex> lock(m.mutex);
        m.writes.push_back({nullptr, frame, length});
        return -1;
    }
    CallScope scope("hid_write", dev);
    std::lock_guard<std::mutex> lock(m.mutex);
    m.writes.push_back({dev, frame, length});
    logLocked(m, [&] { return "hid_write " + handleName(dev) + ": " + hexBytes(frame.data(), frame.size()); });
    if (!stillOpen(m, dev, "hid_write"))
        return -1;
    if (!data && length > 0) {
        recordMisuseLocked(m, "hid_write on " + handleName(dev) + " from a null buffer");
        return -1;
    }
    if (dev->unplugged) {
        dev->lastError = removedError;
        return -1;
    }
    dev->lastError = noError;
    answer(m, frame);
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    return readInput("hid_read_timeout", dev, data, length, milliseconds);
}

int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    return readInput("hid_read", dev, data, length, std::nullopt);
}

void hid_close(hid_device *dev)
{
    if (!dev) {
        recordNullHandle("hid_close");
        return;
    }
    // A call on the handle and one of the library's global calls as well: it may overlap neither.
    CallScope onHandle("hid_close", dev);
    CallScope global("hid_close", nullptr);
    holdGlobalCall(onHandle);
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    ++m.closeCalls;
    logLocked(m, [&] { return "hid_close " + handleName(dev); });
    if (dev->closed) {
        recordMisuseLocked(m, "hid_close twice on " + handleName(dev));
        return;
    }
    dev->closed = true;
    dev->input.clear();
    m.inputQueued.notify_all();
}

const wchar_t *hid_error(hid_device *dev)
{
    Model &m = model();
    if (!dev) {
        CallScope scope("hid_error", nullptr);
        std::lock_guard<std::mutex> lock(m.mutex);
        return m.globalError;
    }
    CallScope scope("hid_error", dev);
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!stillOpen(m, dev, "hid_error"))
        return closedError;
    return dev->lastError;
}

} // extern "C"

namespace simmeter {

void reset()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<std::unique_ptr<hid_device_>> stranded;
    std::vector<std::string> strandedCalls;
    for (auto &handle : m.handles) {
        if (handle->callsInside.load() == 0)
            continue;
        handle->closed = true;
        handle->input.clear();
        strandedCalls.push_back("reset while a thread is still inside " + std::string(handle->lastCallEntered.load())
                                + " on " + handleName(handle.get()) + " (left over from an earlier test)");
        stranded.push_back(std::move(handle));
    }
    // Only handles a thread is still inside are kept: freeing them would pull them from under it.
    m.handles = std::move(stranded);
    m.settings = Settings{};
    m.globalError = noError;
    m.writes.clear();
    m.reads.clear();
    m.nonblockingCalls.clear();
    m.initCalls = 0;
    m.exitCalls = 0;
    m.openCalls = 0;
    m.closeCalls = 0;
    m.misuse.clear();
    globalCallHoldUs.store(0);
    for (std::string &message : strandedCalls)
        recordMisuseLocked(m, std::move(message));
    m.inputQueued.notify_all();
}

void setAttached(bool attached)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.attached = attached;
    if (attached)
        return;
    for (const auto &handle : m.handles) {
        if (handle->closed)
            continue;
        handle->unplugged = true;
        handle->input.clear();
    }
    m.inputQueued.notify_all();
}

void setStoredRecords(const std::vector<Record> &records)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.storedRecords = records;
}

void setStatusCountOverride(int count)
{
    requireRange(count >= -1 && count <= maxStatusCount, "status count override");
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.statusCountOverride = count;
}

void setValueRecord(const Record &record)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.valueRecord = record;
}

void setModeRange(unsigned char rangingFlag, unsigned char rangeCode)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.rangingFlag = rangingFlag;
    m.settings.rangeCode = rangeCode;
}

void setReplyFault(unsigned char command, const ReplyFault &fault)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.replyFaults[command] = fault;
}

void setDownloadReportFault(int reportIndex, const ReplyFault &fault)
{
    requireRange(reportIndex >= 0, "download report index");
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.downloadReportFaults[reportIndex] = fault;
}

void setWaitRealTimeout(bool wait)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.waitRealTimeout = wait;
    m.inputQueued.notify_all();
}

void setReplyDelayMs(int delayMs)
{
    requireRange(delayMs >= 0, "reply delay");
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.replyDelayMs = delayMs;
}

void setTimeScale(double realPerMeterMs)
{
    requireRange(realPerMeterMs > 0.0 && realPerMeterMs <= 1.0, "time scale");
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.timeScale = realPerMeterMs;
}

bool setCallLog(const std::string &path)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.callLog)
        std::fclose(m.callLog);
    // Binary, so that the log ends its lines with "\n" on every platform.
    m.callLog = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    return path.empty() || m.callLog;
}

void setReuseClosedHandles(bool reuse)
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.settings.reuseClosedHandles = reuse;
}

void setGlobalCallHoldUs(int holdUs)
{
    requireRange(holdUs >= 0, "global call hold");
    globalCallHoldUs.store(holdUs);
}

std::vector<WrittenFrame> writtenFrames()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.writes;
}

std::vector<ReadCall> readCalls()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.reads;
}

std::vector<NonblockingCall> nonblockingCalls()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.nonblockingCalls;
}

int initCalls()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.initCalls;
}

int exitCalls()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.exitCalls;
}

int openCalls()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.openCalls;
}

int closeCalls()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.closeCalls;
}

int openHandleCount()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return static_cast<int>(std::count_if(m.handles.begin(), m.handles.end(),
                                          [](const auto &handle) { return !handle->closed; }));
}

int callsUnderway()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.waitingReads + globalCallsInside.load();
}

std::vector<std::string> misuse()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.misuse;
}

std::vector<std::string> takeMisuse()
{
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<std::string> taken;
    taken.swap(m.misuse);
    return taken;
}

std::vector<std::array<unsigned char, 64>> downloadReports(const std::vector<Record> &records, bool wrongTrailer)
{
    std::vector<unsigned char> stream(streamHeaderSize, filler);
    stream[1] = replyMarker;
    stream[2] = secondMarker;
    stream[5] = typeStored;
    for (const Record &record : records)
        stream.insert(stream.end(), record.begin(), record.end());
    const std::size_t trailer = (recordSize * records.size() + 5 + (wrongTrailer ? 1 : 0)) & 0xFFFF;
    stream.push_back(static_cast<unsigned char>(trailer & 0xFF));
    stream.push_back(static_cast<unsigned char>(trailer >> 8));

    // Report 0 carries 64 stream bytes; every later report spends its byte 0 on something
    // outside the stream and carries the next 63.
    std::vector<std::array<unsigned char, 64>> reports;
    for (std::size_t offset = 0; offset < stream.size();) {
        std::array<unsigned char, 64> report{};
        std::size_t at = 0;
        if (!reports.empty())
            report[at++] = filler;
        const std::size_t carried = std::min(report.size() - at, stream.size() - offset);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), carried, report.begin() + at);
        offset += carried;
        reports.push_back(report);
    }
    return reports;
}

} // namespace simmeter
