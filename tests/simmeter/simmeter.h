#pragma once

// A simulated resistance meter behind the HID library's C API.
//
// Test binaries link this library in place of hidapi: hid_init, hid_exit, hid_open,
// hid_set_nonblocking, hid_write, hid_read_timeout, hid_close and hid_error are defined
// here and answer like the meter does, byte for byte. The functions below set the meter up,
// inject faults and read back what the code under test did.
//
// Like hidraw on Linux, every reply lands in the input queue of every open handle, not only
// in the queue of the handle that wrote the request.
//
// Misuse (a call on a closed or null handle, a second close, two threads inside calls on one
// handle, two threads inside the library's global calls) is recorded and printed at once;
// SimMeterTest turns it into a failure of the running test function, and a process that
// ends with misuse nobody took exits with a failure code. hid_error(NULL) is no misuse: it
// asks for the library's global error text.

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct hid_device_;

namespace simmeter {

using Record = std::array<unsigned char, 4>;

// Command codes of the request frame (byte 6).
constexpr unsigned char commandQuery = 0x08;
constexpr unsigned char commandReadBack = 0x07;
constexpr unsigned char commandReadValue = 0x05;
constexpr unsigned char commandReadMode = 0x0A;

// Silent, ReadError, Short and Garbage act on delivery: on a short reply, on every report of a
// download, or on one download report. The other kinds change bytes: WrongMarker and WrongType
// of any reply, WrongModeByte of the mode/range reply only, WrongTrailer of a download only.
enum class Fault {
    None,
    Silent,        // no report: the read times out (returns 0)
    ReadError,     // the read returns -1
    Short,         // the report is cut to ReplyFault::length bytes
    WrongMarker,   // byte 1 is not 0xAB (for a download: stream byte 1)
    WrongType,     // byte 5 is not the expected type letter (for a download: stream byte 5)
    WrongModeByte, // mode/range reply: byte 6 is not 0x0A
    WrongTrailer,  // download: the trailer is one more than 4·N + 5
    Garbage,       // the report is ReplyFault::bytes instead, cut to 64 bytes
};

struct ReplyFault {
    ReplyFault(Fault kind = Fault::None, std::size_t length = 0) : kind(kind), length(length) {}
    // A Fault::Garbage reply of these bytes.
    explicit ReplyFault(std::vector<unsigned char> garbage) : kind(Fault::Garbage), bytes(std::move(garbage)) {}

    Fault kind;
    std::size_t length = 0;           // for Fault::Short
    std::vector<unsigned char> bytes; // for Fault::Garbage
};

struct WrittenFrame {
    const hid_device_ *handle;
    std::vector<unsigned char> bytes; // the first `length` bytes as written
    std::size_t length;
};

struct ReadCall {
    const hid_device_ *handle;
    std::size_t length; // buffer length passed
    int timeoutMs;      // for hid_read: -1 in blocking mode, 0 in non-blocking mode
    int result;
};

struct NonblockingCall {
    const hid_device_ *handle;
    int nonblock;
};

// Back to a fresh meter: attached, no stored readings, value record 00 00 00 00,
// automatic ranging in range 1, no faults, no delay, empty logs, no open handles.
// Closed handles are kept (so that late uses of them are caught) until the next reset.
// A handle that a thread is still inside a call on is not freed: the call fails (-1) and the
// reset records that as misuse.
void reset();

// The setters below throw std::invalid_argument for a count, index, delay or hold out of range.

// The meter is plugged in. While it is not, hid_open fails. Handles open when it is unplugged
// lose their queued reports and fail every later write and read (-1), as hidraw does for a
// removed device, even after it is plugged in again.
void setAttached(bool attached);

// Readings stored in the meter; the status reply reports their number unless overridden.
void setStoredRecords(const std::vector<Record> &records);
// Status reply count independent of the stored records (0 to 65535); -1 ends the override.
void setStatusCountOverride(int count);

// Live reading returned in every value reply, and the mode/range reply's two fields.
void setValueRecord(const Record &record);
void setModeRange(unsigned char rangingFlag, unsigned char rangeCode);

// Fault applied to every reply to the given command until changed.
void setReplyFault(unsigned char command, const ReplyFault &fault);
// Fault applied to one report (0-based) of each download stream. Silent drops that report,
// ReadError puts an error in its place, Short cuts it.
void setDownloadReportFault(int reportIndex, const ReplyFault &fault);

// Silence: by default a read with nothing to deliver returns 0 at once; with this switch it
// waits its full time-out first, and a read with time-out -1 waits until a report comes.
void setWaitRealTimeout(bool wait);
// Time between a request and its reply; a read waits for it up to its time-out. A reply due
// by the read's deadline is taken however late the reading thread wakes, and one due after it
// is not: only the time between the request and the read depends on the test machine.
void setReplyDelayMs(int delayMs);
// Real time per meter millisecond (1 by default): reply delays and read time-outs are counted
// in meter milliseconds, so a soak can run the meter's timing faster than the wall clock.
void setTimeScale(double realPerMeterMs);
// hid_open hands out the newest closed handle again, at the same address, as an allocator may.
// A late use of the old handle then looks like a use of the new one.
void setReuseClosedHandles(bool reuse);
// Time spent inside each global call (init, exit, open, close), to widen overlap windows. A call
// that has overlapped another, on a handle or among the global calls, holds no longer.
void setGlobalCallHoldUs(int holdUs);

// Appends one line per call of the library, with the bytes written and read, to the file at
// path (an empty path ends the log). Returns false when the file cannot be opened. The log
// lives on across resets.
bool setCallLog(const std::string &path);

// What the code under test did since the last reset.
std::vector<WrittenFrame> writtenFrames();
std::vector<ReadCall> readCalls();
std::vector<NonblockingCall> nonblockingCalls();
int initCalls();
int exitCalls();
int openCalls();
int closeCalls();
int openHandleCount();
// Calls under way that a call from another thread would overlap now: reads waiting for a
// report or their time-out, and global calls (init, exit, open, close). A test waits for one
// before it makes the call that is to overlap it.
int callsUnderway();

// Misuse seen since the last reset or take; takeMisuse clears the list.
std::vector<std::string> misuse();
std::vector<std::string> takeMisuse();

// The report layout of a download of the given records, as the meter sends it: a stream of
// header, records and trailer laid over 64-byte reports. Tests build fixtures from it.
std::vector<std::array<unsigned char, 64>> downloadReports(const std::vector<Record> &records,
                                                           bool wrongTrailer = false);

} // namespace simmeter
