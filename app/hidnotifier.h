#pragma once

#include "hidinterfaceclass.h"

#include <QObject>

#include <memory>

class QWidget;

// The platform's notices of HID device interfaces that arrive or are removed, one signal per
// notice. Which device a notice names is never looked at. On Linux a udev monitor on the
// hidraw nodes (one per HID interface) gives them; on Windows the window registers for
// device-interface notices of the class and hands its native messages to handleNotice().
class HidNotifier : public QObject
{
    Q_OBJECT

public:
    // The notices are the window's: it owns the notifier, and on Windows it receives them.
    explicit HidNotifier(QWidget *window);
    ~HidNotifier() override;

    // Registers for the notices of the interface class; false when the platform refuses, and
    // then none come. Linux has no interface classes: there every hidraw node counts.
    bool start(const InterfaceClassGuid &interfaceClass);

    // One notice as the platform gives it, in the manner of QWidget::nativeEvent: on Windows a
    // pointer to the window's native message (a MSG), on Linux the udev action of a hidraw
    // node as a C string ("add", "remove", ...). An arrival emits arrived(), a removal
    // removed(), any other notice nothing.
    void handleNotice(const void *notice);

signals:
    void arrived();
    void removed();

private:
    struct Platform;
    std::unique_ptr<Platform> platform;
};
