#pragma once

// How the meter is found on the bus: the first attached HID device with these ids.
constexpr unsigned short meterVendorId = 0x1A86;
constexpr unsigned short meterProductId = 0xE429;
