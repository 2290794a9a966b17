#include "hidnotifier.h"

#include <QWidget>

#include <windows.h>

#include <dbt.h>

#include <cstddef>

// The size the platform expects in dbcc_size: a one-character name, padded.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32,
              "DEV_BROADCAST_DEVICEINTERFACE_W is not 32 bytes");

// Windows delivers the notices to the window itself: nothing to hold here.
struct HidNotifier::Platform
{
};

HidNotifier::HidNotifier(QWidget *window)
    : QObject(window)
{
}

HidNotifier::~HidNotifier() = default;

bool HidNotifier::start(const InterfaceClassGuid &interfaceClass)
{
    // winId() creates the native window if it does not exist yet, so this works before show().
    const HWND nativeWindow = reinterpret_cast<HWND>(static_cast<QWidget *>(parent())->winId());
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    filter.dbcc_classguid.Data1 = interfaceClass.data1;
    filter.dbcc_classguid.Data2 = interfaceClass.data2;
    filter.dbcc_classguid.Data3 = interfaceClass.data3;
    for (std::size_t i = 0; i < sizeof(interfaceClass.data4); ++i)
        filter.dbcc_classguid.Data4[i] = interfaceClass.data4[i];
    // The handle is not kept: the registration is never withdrawn and lasts as long as the
    // native window.
    return RegisterDeviceNotificationW(nativeWindow, &filter, DEVICE_NOTIFY_WINDOW_HANDLE) != nullptr;
}

// Only the message and its wParam are read; lParam, which names the device, is not.
void HidNotifier::handleNotice(const void *notice)
{
    const MSG *message = static_cast<const MSG *>(notice);
    if (message->message != WM_DEVICECHANGE)
        return;
    if (message->wParam == DBT_DEVICEARRIVAL)
        emit arrived();
    else if (message->wParam == DBT_DEVICEREMOVECOMPLETE)
        emit removed();
}
