#pragma once

#include "writefaults.h"

#include <QString>

// Makes the writes to the existing file at path fail as fault says, until the object goes,
// whatever name the file is opened under; a full disk has room for the size the file has now
// and roomBeyond bytes more. The writes of every other file pass. On Linux the test program takes
// the C library's write(), read() and fsync() for these faults; the Windows tests run under Wine
// with a library that takes the Unix calls through which Wine writes, reads and syncs their files.
// inForce() answers whether that could be done.
class WriteFaultFor
{
public:
    WriteFaultFor(const QString &path, WriteFault fault, qint64 roomBeyond = 0);
    ~WriteFaultFor();
    WriteFaultFor(const WriteFaultFor &) = delete;
    WriteFaultFor &operator=(const WriteFaultFor &) = delete;

    bool inForce() const { return m_inForce; }

private:
    bool m_inForce;
};

// Makes the reads of the existing file at path fail (EIO) past its first readable bytes, as they
// do when the share under it is lost, until the object goes, whatever name the file is opened
// under. inForce() answers whether that could be done here.
class ReadFaultFor
{
public:
    ReadFaultFor(const QString &path, qint64 readable);
    ~ReadFaultFor();
    ReadFaultFor(const ReadFaultFor &) = delete;
    ReadFaultFor &operator=(const ReadFaultFor &) = delete;

    bool inForce() const { return m_inForce; }

private:
    bool m_inForce;
};

// Makes folder fail as fault says from the first read of the file at firstRead on, until the
// object goes. inForce() answers whether that could be done here.
class FolderFaultFor
{
public:
    FolderFaultFor(const QString &folder, FolderFault fault, const QString &firstRead);
    ~FolderFaultFor();
    FolderFaultFor(const FolderFaultFor &) = delete;
    FolderFaultFor &operator=(const FolderFaultFor &) = delete;

    bool inForce() const { return m_inForce; }

private:
    bool m_inForce;
};
