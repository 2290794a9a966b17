/*
 * Keeps each workbook and its expectation in the kept folder under the next number, instead of
 * checking them. The workbooks are copied before the expectation's .json is written.
 */
#include "workbookcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {

// The folder of this test program's kept workbooks, emptied as the program starts: what an
// earlier run left is not checked again, even where this run keeps none.
const QString keptFolder = [] {
    // With no folder named, every call of workbookMismatch reports that instead of keeping
    // anything.
    const QString named = qEnvironmentVariable("METER_KEPT_WORKBOOKS");
    if (named.isEmpty())
        return QString();
    // Emptying first also matters because QFile::copy does not overwrite, so numbers restarting at
    // 001 would otherwise collide with an earlier run's files.
    QDir(named).removeRecursively();
    return QDir().mkpath(named) ? named : QString();
}();

} // namespace

QString workbookMismatch(const QString &path, const ExpectedWorkbook &expected)
{
    static int kept = 0;
    if (keptFolder.isEmpty())
        return QStringLiteral("METER_KEPT_WORKBOOKS names no folder to keep the workbook in");
    // The count is padded to three digits: the seventh call keeps 007.xlsx, 007.json and, with
    // sameAs, 007-same.xlsx.
    const QString name = QStringLiteral("%1").arg(++kept, 3, 10, QLatin1Char('0'));
    const QDir into(keptFolder);
    if (!QFile::copy(path, into.filePath(name + ".xlsx")))
        return QStringLiteral("%1 could not be kept in %2").arg(path, keptFolder);

    QJsonObject expectation = expectationOf(expected);
    // Tells the later check which program, test function and data row the workbook came from, such
    // as "app fn(tag)".
    expectation.insert("test", QStringLiteral("%1 %2(%3)").arg(QCoreApplication::applicationName(),
                                                                QString::fromLatin1(QTest::currentTestFunction()),
                                                                QString::fromUtf8(QTest::currentDataTag())));
    if (!expected.sameAs.isEmpty()) {
        if (!QFile::copy(expected.sameAs, into.filePath(name + "-same.xlsx")))
            return QStringLiteral("%1 could not be kept in %2").arg(expected.sameAs, keptFolder);
        // The expectation names the kept copy, relative to the folder, in place of the original
        // path.
        expectation.insert("sameAs", name + "-same.xlsx");
    }
    QFile file(into.filePath(name + ".json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(expectation).toJson()) < 0 || !file.flush())
        return QStringLiteral("the expectation could not be written to %1").arg(file.fileName());
    return QString();
}
