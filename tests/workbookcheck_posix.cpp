/*
 * Hands the expectation to check_workbooks.py as compact JSON on its standard input, with the
 * workbook's path as its one argument, and returns whatever the script prints as the mismatch. The
 * expectation carries rows and columns, and sameAs only when one is named.
 */
#include "workbookcheck.h"

#include <QJsonDocument>
#include <QProcess>

namespace {

// A check still running after a minute counts as one that did not finish.
constexpr int checkTimeoutMs = 60000;

} // namespace

QString workbookMismatch(const QString &path, const ExpectedWorkbook &expected)
{
    QJsonObject expectation = expectationOf(expected);
    if (!expected.sameAs.isEmpty())
        expectation.insert("sameAs", expected.sameAs);
    QProcess checker;
    checker.start(QStringLiteral(WORKBOOK_CHECKER_PYTHON), {QStringLiteral(WORKBOOK_CHECKER_SCRIPT), path});
    checker.write(QJsonDocument(expectation).toJson(QJsonDocument::Compact));
    // Closing the channel gives the script the end of its input, so a read to the end returns
    // rather than waiting out the timeout.
    checker.closeWriteChannel();
    if (!checker.waitForFinished(checkTimeoutMs) || checker.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("check_workbooks.py did not finish: ") + checker.errorString();
    const QString found = QString::fromUtf8(checker.readAllStandardOutput()).trimmed();
    // A non-zero exit that printed something is taken as the script's own report; only a silent
    // failure returns standard error.
    if (checker.exitCode() != 0 && found.isEmpty())
        return QStringLiteral("check_workbooks.py failed (is python3-openpyxl installed?): ")
               + QString::fromUtf8(checker.readAllStandardError()).trimmed();
    return found;
}
