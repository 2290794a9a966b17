#include "hidnotifier.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QWidget>

#include <libudev.h>

#include <cstring>

namespace {

// udevd's own netlink group: it announces a node once the node exists and its rules (and so its
// permissions) have been applied, which the kernel's group does not wait for.
const char netlinkSource[] = "udev";
// One node per HID interface, the nodes that hidapi opens.
const char hidSubsystem[] = "hidraw";
const char addAction[] = "add";
const char removeAction[] = "remove";

} // namespace

// The udev monitor and the event loop's watch on its socket, while they are open.
struct HidNotifier::Platform
{
    ~Platform()
    {
        // The notifier must go before the monitor closes the descriptor it watches.
        delete notifier;
        udev_monitor_unref(monitor);
        udev_unref(context);
    }

    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};

HidNotifier::HidNotifier(QWidget *window)
    : QObject(window)
{
}

HidNotifier::~HidNotifier() = default;

// The udev watch takes every hidraw node; the interface class is the Windows filter.
bool HidNotifier::start(const InterfaceClassGuid &)
{
    if (platform)
        return true;

    auto opened = std::make_unique<Platform>();
    opened->context = udev_new();
    if (!opened->context)
        return false;
    opened->monitor = udev_monitor_new_from_netlink(opened->context, netlinkSource);
    if (!opened->monitor
        || udev_monitor_filter_add_match_subsystem_devtype(opened->monitor, hidSubsystem, nullptr) < 0
        || udev_monitor_enable_receiving(opened->monitor) < 0)
        return false;
    const int fd = udev_monitor_get_fd(opened->monitor);
    if (fd < 0)
        return false;
    opened->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    udev_monitor *monitor = opened->monitor;
    connect(opened->notifier, &QSocketNotifier::activated, this, [this, monitor] {
        udev_device *device = udev_monitor_receive_device(monitor);
        if (!device)
            return;
        // The device goes back before the signal: a receiver may run for seconds or open a
        // nested event loop, in which further notices arrive.
        const QByteArray action(udev_device_get_action(device));
        udev_device_unref(device);
        handleNotice(action.constData());
    });
    platform = std::move(opened);
    return true;
}

void HidNotifier::handleNotice(const void *notice)
{
    const char *action = static_cast<const char *>(notice);
    if (std::strcmp(action, addAction) == 0)
        emit arrived();
    else if (std::strcmp(action, removeAction) == 0)
        emit removed();
}
