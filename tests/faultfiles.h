#pragma once

// Where the save tests find the files that they hand their faults and watches in, and the paths
// by which storagefaults.cpp knows the files of a test.

#include "writefaults.h"

#include <QByteArray>
#include <QString>

// The Unix path of path (which need not be there yet) as storagefaults.cpp sees it; empty where
// there is none.
QByteArray unixPathOf(const QString &path);

// The file that the environment variable names, for this program to write; empty where there is
// none.
QString faultFileNamed(const char *variable);

// Whether the storage here can fail as fault says.
bool folderCanFail(FolderFault fault);
