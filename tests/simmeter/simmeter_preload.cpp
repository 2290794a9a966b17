// The simulated meter as a shared library, to be loaded with LD_PRELOAD into the client
// executable itself: its HID calls then reach the simulated meter instead of hidapi, and the
// client can be run and watched without a meter on the bench. Set up from the environment
// when the library is loaded:
//
//   SIMMETER_LOG     file that gets one line per HID call, with the bytes written and read
//   SIMMETER_STORED  readings stored in the meter, 0 to 65535 (default 0); reading k shows as
//                    "k.0Ω" in a download (the client downloads at most 499)
//
// The live reading is always 123.45 Ω, measured with automatic ranging in the 1 kΩ range.

#include "simmeter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int maxStoredReadings = 0xFFFF;
constexpr simmeter::Record liveReading{0x39, 0x30, 0x22, 0x02}; // 12345 / 100, 2 decimals, Ω
constexpr unsigned char automaticRanging = 0x01;
constexpr unsigned char range1k = 3;

[[noreturn]] void refuse(const std::string &message)
{
    std::fprintf(stderr, "simmeter: %s\n", message.c_str());
    std::exit(2);
}

int storedReadingsFromEnvironment()
{
    const char *text = std::getenv("SIMMETER_STORED");
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    const long count = std::strtol(text, &end, 10);
    if (*end != '\0' || count < 0 || count > maxStoredReadings)
        refuse(std::string("SIMMETER_STORED must be a count from 0 to 65535, not \"") + text + "\"");
    return static_cast<int>(count);
}

// Reading k (from 1) is 10·k tenths of an ohm, shown with one decimal; the 17-bit count holds
// them up to k = 13107, then they start again at 1.
std::vector<simmeter::Record> numberedReadings(int count)
{
    constexpr int largestNumber = 13107;
    std::vector<simmeter::Record> readings;
    for (int k = 1; k <= count; ++k) {
        const int tenths = 10 * ((k - 1) % largestNumber + 1);
        readings.push_back({static_cast<unsigned char>(tenths & 0xFF), static_cast<unsigned char>((tenths >> 8) & 0xFF),
                            0x12, static_cast<unsigned char>(tenths > 0xFFFF ? 0x11 : 0x01)});
    }
    return readings;
}

bool configureFromEnvironment()
{
    const char *log = std::getenv("SIMMETER_LOG");
    if (log && *log && !simmeter::setCallLog(log))
        refuse(std::string("cannot write the call log ") + log);
    simmeter::setStoredRecords(numberedReadings(storedReadingsFromEnvironment()));
    simmeter::setValueRecord(liveReading);
    simmeter::setModeRange(automaticRanging, range1k);
    return true;
}

// Never read: initialising it sets the meter up when the library is loaded, before main runs.
const bool configured = configureFromEnvironment();

} // namespace
