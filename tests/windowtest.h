#pragma once

#include "simmetertest.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest/qtestcase.h>

// A QTRY_ wait in a window test that runs out fails after the time it was given, once: QtTest
// would wait twice as long again, to say whether the time was too short, so that every failed
// wait cost three times its time and a suite of them ran past its time-out. And every wait ends
// as soon as the running test function has failed, for instance when the guard below has
// closed a dialog nobody answered; the comparison after the wait then ends the function.
#undef QTRY_TIMEOUT_DEBUG_IMPL
#define QTRY_TIMEOUT_DEBUG_IMPL(expr, timeoutValue, step)
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, timeoutValue, step)                                                     \
    if (!(expr)) {                                                                                 \
        QTest::qWait(0);                                                                           \
    }                                                                                              \
    int qt_test_i = 0;                                                                             \
    for (; qt_test_i < timeoutValue && !QTest::currentTestFailed() && !(expr); qt_test_i += step) { \
        QTest::qWait(step);                                                                        \
    }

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
