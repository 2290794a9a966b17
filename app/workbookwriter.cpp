#include "workbookwriter.h"

#include "narrowpath.h"
#include "threadclocale.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace {

constexpr char sheetName[] = "Sheet1";
// The width the sheet stores for a wide column, in the workbook's column-width unit.
constexpr double wideColumnWidth = 20.0;
// libxlsxwriter takes a width as Excel shows it and stores it with the cell padding added: 5
// pixels on a 7-pixel digit. Taking that off first makes the sheet store wideColumnWidth itself.
constexpr double cellPaddingWidth = 5.0 / 7.0;
constexpr char builtFileTemplate[] = "meterclient-XXXXXX.xlsx";

bool writeRow(lxw_worksheet *sheet, lxw_row_t row, const QStringList &texts, lxw_format *format)
{
    // Columns 0 to LXW_COL_MAX - 1: a row may fill every one of them.
    if (texts.size() > LXW_COL_MAX)
        return false;
    for (int column = 0; column < texts.size(); ++column) {
        // An empty text is written as a blank cell that keeps the format.
        const lxw_error error = worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column),
                                                       texts.at(column).toUtf8().constData(), format);
        if (error != LXW_NO_ERROR)
            return false;
    }
    return true;
}

bool fillWorkbook(lxw_workbook *workbook, const TableSnapshot &table, const QVector<int> &wideColumns)
{
    // The headers take the sheet's first row.
    if (table.rows.size() >= LXW_ROW_MAX)
        return false;
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName);
    lxw_format *centred = workbook_add_format(workbook);
    if (!sheet || !centred)
        return false;
    format_set_align(centred, LXW_ALIGN_CENTER);
    format_set_align(centred, LXW_ALIGN_VERTICAL_CENTER);

    if (!writeRow(sheet, 0, table.headers, centred))
        return false;
    for (int row = 0; row < table.rows.size(); ++row) {
        if (!writeRow(sheet, static_cast<lxw_row_t>(row) + 1, table.rows.at(row), centred))
            return false;
    }
    for (const int column : wideColumns) {
        if (column < 0 || column >= LXW_COL_MAX)
            return false;
        const auto sheetColumn = static_cast<lxw_col_t>(column);
        if (worksheet_set_column(sheet, sheetColumn, sheetColumn, wideColumnWidth - cellPaddingWidth, nullptr) != LXW_NO_ERROR)
            return false;
    }
    return true;
}

// path and folder as narrowPath gives them; libxlsxwriter keeps its own temporary files in folder.
bool writeWorkbookFile(const TableSnapshot &table, const QByteArray &path, QByteArray folder,
                       const QVector<int> &wideColumns)
{
    // libxlsxwriter prints the column widths and page margins with printf's "%g", which follows
    // LC_NUMERIC, and the toolkit sets the process locale from the environment: under a
    // decimal-comma locale the sheet would read pageMargins left="0,7", which Excel rejects.
    const ThreadCLocale cLocale;
    if (!cLocale.inForce())
        return false;
    // Given none, it looks for a folder for its own temporary files in TMP and TEMP, read narrow too.
    lxw_workbook_options options{};
    options.tmpdir = folder.data();
    lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook)
        return false;
    if (!fillWorkbook(workbook, table, wideColumns)) {
        lxw_workbook_free(workbook);
        return false;
    }
    // workbook_close frees the workbook whether or not it could write it.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

struct ScratchFolder
{
    QString path;
    QByteArray narrow; // as narrowPath gives it
};

// The temporary folder, unless the C runtime cannot name it (on Windows, a user name outside the
// code page): then the target's own folder.
ScratchFolder scratchFolderFor(const QString &fileName)
{
    for (const QString &folder : {QDir::tempPath(), QFileInfo(fileName).absolutePath()}) {
        const QByteArray narrow = narrowPath(folder);
        if (!narrow.isEmpty())
            return {folder, narrow};
    }
    return {};
}

} // namespace

TableSnapshot snapshotOf(const QAbstractItemModel &model)
{
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    TableSnapshot table;
    table.headers.reserve(columns);
    for (int column = 0; column < columns; ++column)
        table.headers.append(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    table.rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList texts;
        texts.reserve(columns);
        for (int column = 0; column < columns; ++column)
            texts.append(model.data(model.index(row, column), Qt::DisplayRole).toString());
        table.rows.append(texts);
    }
    return table;
}

SaveOutcome saveWorkbook(const TableSnapshot &table, const QString &fileName, const QVector<int> &wideColumns)
{
    // libxlsxwriter wants a path and writes the file itself, so it builds the workbook in a scratch
    // file; the target is only touched once the workbook is complete.
    const ScratchFolder folder = scratchFolderFor(fileName);
    if (folder.path.isEmpty())
        return {};
    QTemporaryFile built(QDir(folder.path).filePath(QString::fromLatin1(builtFileTemplate)));
    if (!built.open())
        return {};
    // Only its name is wanted now: the file stays until `built` goes, and opens again below.
    built.close();
    // The template and the letters put in for its X's are ASCII: the name needs no conversion.
    const QByteArray narrowBuilt =
        folder.narrow + QDir::separator().toLatin1() + QFileInfo(built.fileName()).fileName().toLatin1();
    if (!writeWorkbookFile(table, narrowBuilt, folder.narrow, wideColumns))
        return {};
    if (!built.open())
        return {};
    return replaceContents(fileName, built);
}
