#pragma once

#include <QString>

// Holds the calling thread, and the threads it starts from then on, to the permissions of files
// and folders even when the tests run as the superuser, as they do in CI: a read-only folder then
// refuses new files as it does for an operator. Answers whether that could be done.
bool holdToFilePermissions();

// Lets folder take new files, or not, as a share does that lets the operator overwrite a file
// but not create one beside it. Answers whether that could be done.
bool setFolderTakesNewFiles(const QString &folder, bool takes);
