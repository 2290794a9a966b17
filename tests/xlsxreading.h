#pragma once

// Reads a saved workbook back through read_xlsx.py, with Debian's openpyxl and the archive's
// own XML, so that tests check what another program finds in the file.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QtDebug>

namespace xlsxreading {

constexpr int readerTimeoutMs = 60000;

// Why a test that reads a workbook back skips when readerAvailable() is false.
constexpr char readerMissing[] = XLSX_READER_MISSING;

// Whether Debian's openpyxl is there to read with.
inline bool readerAvailable()
{
    if (QStringLiteral(XLSX_READER_PYTHON).isEmpty())
        return false;
    QProcess probe;
    probe.start(QStringLiteral(XLSX_READER_PYTHON), {"-c", "import openpyxl"});
    return probe.waitForFinished(readerTimeoutMs) && probe.exitStatus() == QProcess::NormalExit
           && probe.exitCode() == 0;
}

inline QJsonObject readBack(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral(XLSX_READER_PYTHON), {QStringLiteral(XLSX_READER_SCRIPT), path});
    if (!reader.waitForFinished(readerTimeoutMs) || reader.exitStatus() != QProcess::NormalExit
        || reader.exitCode() != 0) {
        qWarning().noquote() << "read_xlsx.py:" << reader.errorString() << reader.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// A cell as a person finds it: its text when it is a text cell, "(empty)", or all that the reader
// reported of it.
inline QString contentOf(const QJsonObject &cell)
{
    const QJsonValue value = cell.value("value");
    if (value.isNull())
        return QStringLiteral("(empty)");
    if (value.isString() && cell.value("type") == "s" && cell.value("rawType") == "s")
        return value.toString();
    return QString::fromUtf8(QJsonDocument(cell).toJson(QJsonDocument::Compact));
}

inline QString formatOf(const QJsonObject &cell)
{
    QStringList settings{cell.value("horizontal").toString(), cell.value("vertical").toString()};
    for (const QJsonValue other : cell.value("others").toArray())
        settings.append(other.toString());
    return settings.join(QLatin1Char(' '));
}

inline QStringList expectedContents(const QStringList &texts)
{
    QStringList contents;
    for (const QString &text : texts)
        contents.append(text.isEmpty() ? QStringLiteral("(empty)") : text);
    return contents;
}

inline QStringList columnsOf(const QJsonObject &book)
{
    QStringList columns;
    for (const QJsonValue column : book.value("columns").toArray()) {
        const QJsonObject attributes = column.toObject();
        columns.append(QStringLiteral("%1..%2 width %3 custom %4")
                           .arg(attributes.value("min").toString(), attributes.value("max").toString(),
                                attributes.value("width").toString(), attributes.value("customWidth").toString()));
    }
    return columns;
}

} // namespace xlsxreading
