#pragma once

#include <QString>

// Settings of the test process that the platforms keep apart.

// Makes folder the process's temporary folder, the one QDir::tempPath() answers and the C
// runtime's TMP names. Answers whether that could be done.
bool useTempFolder(const QString &folder);

// The ANSI code page of the process on Windows, through which the C runtime's narrow calls name
// files; 0 elsewhere.
unsigned ansiCodePage();
