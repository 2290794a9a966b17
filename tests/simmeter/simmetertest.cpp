/*
 * Resets the simulated meter before every test function and fails that function when it leaves HID
 * library misuse that nobody took.
 */
#include "simmetertest.h"

#include "simmeter.h"

#include <QtTest>

void SimMeterTest::init()
{
    simmeter::reset();
}

void SimMeterTest::cleanup()
{
    const std::vector<std::string> seen = simmeter::takeMisuse();
    QByteArray report("misuse of the HID library:");
    for (const std::string &message : seen)
        report += "\n    " + QByteArray::fromStdString(message);
    QVERIFY2(seen.empty(), report.constData());
}
