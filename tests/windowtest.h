#pragma once

#include "simmetertest.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class QWidget;

// Base of every test class that drives the main window. A modal dialog that nothing in the test
// answers waits for a click that never comes, until CTest's time-out; this one closes a modal
// dialog that stays open for a few seconds and fails the test function then running with the
// dialog's title and text. A test that expects a dialog answers it at once
// (windowtesting::DialogAnswerer). The simulated meter is reset and checked as in SimMeterTest.
class WindowTest : public SimMeterTest
{
    Q_OBJECT

public:
    WindowTest();

private:
    void watchModalDialog();

    QTimer watch;
    QPointer<QWidget> seen;
    QElapsedTimer seenFor;
};
