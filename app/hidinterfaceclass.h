#pragma once

#include <cstdint>

// A device-interface class as the platform names it: a GUID, field by field.
struct InterfaceClassGuid
{
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// {4D1E55B2-F16F-11CF-88CB-001111000030}: every HID device interface.
constexpr InterfaceClassGuid hidInterfaceClassGuid{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
