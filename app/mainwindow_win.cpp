#include "mainwindow.h"

#include "hidnotification_win.h"

#include <QByteArray>

bool MainWindow::registerHidNotification()
{
    // winId() creates the native window if it does not exist yet, so this works before show().
    return registerHidInterfaceNotification(reinterpret_cast<void *>(winId()), hidInterfaceGuid);
}

// Always false, so that the toolkit goes on handling every message as without this override.
bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(eventType)
    Q_UNUSED(result)
    switch (deviceNoticeOf(message)) {
    case DeviceNotice::Arrival:
        handleDeviceArrival();
        break;
    case DeviceNotice::Removal:
        handleDeviceRemoval();
        break;
    case DeviceNotice::None:
        break;
    }
    return false;
}
