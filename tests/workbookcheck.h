#pragma once

// The check of a saved workbook against what a test expects of it, by check_workbooks.py with
// Debian's openpyxl and the archive's own XML: what is checked is what another program finds in
// the file.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct ExpectedWorkbook
{
    // Besides the one sheet "Sheet1" with every cell centred both ways and no other format:
    QList<QStringList> rows; // the sheet's text cells, row by row; an empty text is a blank cell
    QStringList columns;     // its column elements, each as "2..2 width 20 custom 1"
    QString sameAs;          // a workbook with the same parts but for the time it was made, if any
};

// What the workbook at path holds that it should not, one line each, or why it could not be
// checked; empty when it holds what is expected. Under Wine a Windows program cannot wait for a
// Linux one: there the workbook and its expectation are kept in the folder that
// METER_KEPT_WORKBOOKS names, for check_workbooks.py --kept once the Windows tests have run, and
// only a failure to keep them shows here.
QString workbookMismatch(const QString &path, const ExpectedWorkbook &expected);

// Fails the test function with what the workbook holds that it should not.
#define VERIFY_WORKBOOK(path, expected)                                                                      \
    do {                                                                                                     \
        const QString mismatch = workbookMismatch(path, expected);                                           \
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));                                                  \
    } while (false)

inline QJsonObject expectationOf(const ExpectedWorkbook &expected)
{
    QJsonArray rows;
    for (const QStringList &row : expected.rows)
        rows.append(QJsonArray::fromStringList(row));
    return {{"rows", rows}, {"columns", QJsonArray::fromStringList(expected.columns)}};
}
