/*
 * Registers a native window for the platform's arrival and removal notices of one device-interface
 * class, and reads each native window message into a DeviceNotice. The window registers once, then
 * hands every native message to deviceNoticeOf; the device a notice names is never read.
 */
#include "hidnotification_win.h"

#include <windows.h>

#include <dbt.h>

#include <cstddef>

// The size the platform expects in dbcc_size: a one-character name, padded.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32,
              "DEV_BROADCAST_DEVICEINTERFACE_W is not 32 bytes");

bool registerHidInterfaceNotification(void *nativeWindowHandle,
                                      const InterfaceClassGuid &interfaceClass)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    // The class is copied field by field into the platform's GUID, so callers never need the
    // platform's type.
    filter.dbcc_classguid.Data1 = interfaceClass.data1;
    filter.dbcc_classguid.Data2 = interfaceClass.data2;
    filter.dbcc_classguid.Data3 = interfaceClass.data3;
    for (std::size_t i = 0; i < sizeof(interfaceClass.data4); ++i)
        filter.dbcc_classguid.Data4[i] = interfaceClass.data4[i];
    // The handle is not kept: the registration is never withdrawn.
    return RegisterDeviceNotificationW(static_cast<HWND>(nativeWindowHandle), &filter,
                                       DEVICE_NOTIFY_WINDOW_HANDLE)
        != nullptr;
}

DeviceNotice deviceNoticeOf(const void *nativeMessage)
{
    const MSG *message = static_cast<const MSG *>(nativeMessage);
    if (message->message != WM_DEVICECHANGE)
        return DeviceNotice::None;
    // Any other device event, such as a query before removal, gives None.
    switch (message->wParam) {
    case DBT_DEVICEARRIVAL:
        return DeviceNotice::Arrival;
    case DBT_DEVICEREMOVECOMPLETE:
        return DeviceNotice::Removal;
    default:
        return DeviceNotice::None;
    }
}
