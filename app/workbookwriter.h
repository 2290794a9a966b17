#pragma once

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

// What became of a save.
struct SaveOutcome
{
    bool saved = false;
    // Set only when a failed overwrite in place could not put the earlier file back either: the
    // copy of the earlier file that was kept, for the operator to recover.
    QString earlierFileKeptAs;
};

// Saves table as an .xlsx workbook with the one worksheet "Sheet1": the headers in row 1, then one
// row per table row, every cell as text centred both ways (an empty text gives an empty cell), and
// the columns in wideColumns (counted from 0) 20 characters wide. An earlier file of that name is
// replaced by a complete workbook, or, where the folder takes no new files, overwritten in place.
// When the save fails, an earlier file is left as it was, or written back after a failed overwrite
// in place; where that too fails, its bytes are kept in the temporary folder and the outcome names
// the copy.
SaveOutcome saveWorkbook(const TableSnapshot &table, const QString &fileName, const QVector<int> &wideColumns);
