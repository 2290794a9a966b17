#pragma once

class QFileDevice;
class QString;

// These put what was written on the disk before they return: a copy kept so outlives a power cut
// or a system crash, not only the client. Each is true once it is there, and where the file
// system syncs nothing at all (some say so rather than sync); false for a fault of the disk.

// What was written to the open file.
bool syncToDisk(QFileDevice &file);

// The names of the files in folder. On Linux they are entries of the folder, which goes to the
// disk apart from its files; Windows keeps a file's name with the file.
bool syncFolderToDisk(const QString &folder);
