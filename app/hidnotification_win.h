#pragma once

#include "hidinterfaceclass.h"

// The window's side of the platform's device notices, kept free of platform headers so that
// the window can include it.

// Registers the native window for arrival and removal notices of the interface class; true
// when the platform gave a notification handle. The registration lasts as long as the window.
bool registerHidInterfaceNotification(void *nativeWindowHandle,
                                      const InterfaceClassGuid &interfaceClass);

enum class DeviceNotice { None, Arrival, Removal };

// What a native window message (a MSG) announces; only its message and wParam are read.
DeviceNotice deviceNoticeOf(const void *nativeMessage);
