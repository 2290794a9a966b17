#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the save tests look at in the folders that a save leaves.

// The names in folder, hidden ones too.
QStringList entriesOf(const QString &folder);

// The bytes of the file at path; none where it cannot be read.
QByteArray contentsOfFile(const QString &path);

// Whether this user still creates files in folder, as root does in a read-only one.
bool createsFilesIn(const QString &folder);
