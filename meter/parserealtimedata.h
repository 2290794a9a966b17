#pragma once

#include "hiddevice.h"

#include <QObject>
#include <QStringList>


// One live poll of the meter per request: the value, then the mode and range. Lives in the
// real-time thread; the window sends it the open handle with every poll request.
class ParseRealTimeData : public QObject
{
    Q_OBJECT

public:
    explicit ParseRealTimeData(QObject *parent = nullptr);

    void doRealTimeWork(hid_device *device);

signals:
    void finish(QStringList modes, QStringList ranges, QStringList values);
    void signalUsb(int valueReadResult, int modeReadResult);
};
