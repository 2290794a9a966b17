#pragma once

#include <QObject>

class QByteArray;
class QSocketNotifier;
struct udev;
struct udev_monitor;

// Watches udev for hidraw nodes coming and going and turns each notice into one signal.
class HidMonitor : public QObject
{
    Q_OBJECT

public:
    explicit HidMonitor(QObject *parent = nullptr);
    ~HidMonitor() override;

    // Opens the udev monitor and watches it from the event loop; false when udev cannot be
    // reached, in which case no notices ever come.
    bool start();

    // One notice with its udev action: "add" gives arrived(), "remove" gives removed(), any
    // other action nothing.
    void handleAction(const QByteArray &action);

signals:
    void arrived();
    void removed();

private:
    void receiveDevice();
    void release();

    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};
