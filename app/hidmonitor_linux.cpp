#include "hidmonitor.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <libudev.h>

namespace {

// udevd's own netlink group: it announces a node once the node exists and its rules (and so its
// permissions) have been applied, which the kernel's group does not wait for.
const char netlinkSource[] = "udev";
// One node per HID interface, the nodes that hidapi opens.
const char hidSubsystem[] = "hidraw";
const char addAction[] = "add";
const char removeAction[] = "remove";

} // namespace

HidMonitor::HidMonitor(QObject *parent)
    : QObject(parent)
{
}

HidMonitor::~HidMonitor()
{
    release();
}

bool HidMonitor::start()
{
    if (notifier)
        return true;

    context = udev_new();
    if (!context)
        return false;
    monitor = udev_monitor_new_from_netlink(context, netlinkSource);
    if (!monitor
        || udev_monitor_filter_add_match_subsystem_devtype(monitor, hidSubsystem, nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        release();
        return false;
    }
    const int fd = udev_monitor_get_fd(monitor);
    if (fd < 0) {
        release();
        return false;
    }
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &HidMonitor::receiveDevice);
    return true;
}

void HidMonitor::handleAction(const QByteArray &action)
{
    if (action == addAction)
        emit arrived();
    else if (action == removeAction)
        emit removed();
}

void HidMonitor::receiveDevice()
{
    udev_device *device = udev_monitor_receive_device(monitor);
    if (!device)
        return;
    // The device goes back before the signal: a receiver may run for seconds or open a nested
    // event loop, in which further notices arrive.
    const QByteArray action(udev_device_get_action(device));
    udev_device_unref(device);
    handleAction(action);
}

void HidMonitor::release()
{
    // The notifier must go before the monitor closes the descriptor it watches.
    delete notifier;
    notifier = nullptr;
    udev_monitor_unref(monitor);
    monitor = nullptr;
    udev_unref(context);
    context = nullptr;
}
