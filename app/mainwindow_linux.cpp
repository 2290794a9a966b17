#include "mainwindow.h"

#include "hidmonitor.h"

// udev names no interface class: the monitor reports every hidraw node, which is every HID
// interface, the same notices that the HID class registration gives on Windows.
bool MainWindow::registerHidNotification()
{
    auto *hidMonitor = new HidMonitor(this);
    connect(hidMonitor, &HidMonitor::arrived, this, &MainWindow::handleDeviceArrival);
    connect(hidMonitor, &HidMonitor::removed, this, &MainWindow::handleDeviceRemoval);
    return hidMonitor->start();
}
