#pragma once

#include <QByteArray>
#include <QString>

// The path of an existing file or folder in the form that the C runtime's narrow file calls
// take: libxlsxwriter opens the workbook and its temporary files through them. Empty where no
// such form reaches the same file.
QByteArray narrowPath(const QString &path);
