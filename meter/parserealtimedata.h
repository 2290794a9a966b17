#pragma once

#include "hiddevice.h"

#include <QObject>
#include <QStringList>

class PollGuard;


// One live poll of the meter per request: the value, then the mode and range. Lives in the
// real-time thread; the window sends it the open handle with every poll request, and the
// guard it shares with the window tells whether that handle is still the one to poll.
class ParseRealTimeData : public QObject
{
    Q_OBJECT

public:
    explicit ParseRealTimeData(QObject *parent = nullptr);

    // Without a guard, whoever sends the requests keeps each handle open for its polls.
    void setPollGuard(PollGuard *guard);
    void doRealTimeWork(hid_device *device);

signals:
    void finish(QStringList modes, QStringList ranges, QStringList values);
    void signalUsb(int valueReadResult, int modeReadResult);

private:
    PollGuard *pollGuard = nullptr;
};
