#pragma once

#include <QString>

class QProcess;

// Settings of the test process that the platforms keep apart.

// Makes folder the process's temporary folder, the one QDir::tempPath() answers and the C
// runtime's TMP names. Answers whether that could be done.
bool useTempFolder(const QString &folder);

// Makes folder the user's data folder, the one the client keeps the copies of earlier files in:
// XDG_DATA_HOME on Linux, LOCALAPPDATA on Windows. Answers whether that could be done.
bool useUserDataFolder(const QString &folder);

// The ANSI code page of the process on Windows, through which the C runtime's narrow calls name
// files; 0 elsewhere.
unsigned ansiCodePage();

// Why process failed, for a test's log: the toolkit's text and, on Windows, the system's error
// code with its text in English where the system has it, since the log is not read in the PC's
// code page. Give it to the log in UTF-8.
QString failureOf(const QProcess &process);
