#pragma once

// Whole live polls on replies from the input: through the simulated meter, a ParseRealTimeData
// and on into the main window's live table, with traps on what neither may do.

#include <cstddef>
#include <cstdint>

// The application and the window that every poll lands in, for the whole run.
void startLivePollSession();

// One poll per value reply and mode reply in these bytes, laid out as fuzz_meterdata.cpp says.
void checkLivePolls(const std::uint8_t *data, std::size_t size);
