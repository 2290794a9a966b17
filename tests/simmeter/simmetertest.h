#pragma once

#include <QObject>

// Base of every test class that runs code against the simulated meter: the meter is reset
// before each test function, and misuse of the HID library seen during it fails that function.
//
// QtTest looks init() and cleanup() up by name, starting at the most derived class, so these
// run for every test function of a derived class that declares neither. A derived class that
// needs its own init() or cleanup() hides these and must call them itself: SimMeterTest::init()
// first in its init(), SimMeterTest::cleanup() last in its cleanup().
class SimMeterTest : public QObject
{
    Q_OBJECT

protected slots:
    void init();
    void cleanup();
};
