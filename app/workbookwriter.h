#pragma once

#include "filereplacement.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QAbstractItemModel;

// The header and cell texts of a table, copied so that the table may go on changing while the
// copy is saved.
struct TableSnapshot
{
    QStringList headers;
    QVector<QStringList> rows;
};

// The horizontal header texts and every cell's display text of model; a cell without data gives
// an empty text.
TableSnapshot snapshotOf(const QAbstractItemModel &model);

// Saves table as an .xlsx workbook with the one worksheet "Sheet1": the headers in row 1, then one
// row per table row, every cell as text centred both ways (an empty text gives an empty cell), and
// the columns in wideColumns (counted from 0) 20 characters wide. The workbook is built whole
// before replaceContents puts it in place of an earlier file of that name.
SaveOutcome saveWorkbook(const TableSnapshot &table, const QString &fileName, const QVector<int> &wideColumns);
