#pragma once

#include "writefaults.h"

#include <QString>
#include <QVector>

#include <optional>

// Storage that fails a save, and a record of the calls that the save makes. On Linux the test
// program itself makes its file calls through storagefaults.cpp; the Windows tests run under Wine
// with that code preloaded, through which Wine makes the Windows program's file calls. Each object
// holds from its making until it goes; inForce() answers whether it could be set up.

// Makes the writes to the existing file at path fail as fault says, whatever name the file is
// opened under; a full disk has room for the size the file has now and roomBeyond bytes more. The
// writes of every other file pass.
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
// do when the share under it is lost, whatever name the file is opened under.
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

// Makes folder, and everything beneath it, fail as fault says. Not every fault can be had
// everywhere: a Windows folder names a file as it makes it, and keeps its names without a sync
// of its own, so there a folder that gives no name takes no file at all, which is not a write
// fault, and no sync of a folder can fail.
class FolderFaultFor
{
public:
    FolderFaultFor(const QString &folder, FolderFault fault);
    ~FolderFaultFor();
    FolderFaultFor(const FolderFaultFor &) = delete;
    FolderFaultFor &operator=(const FolderFaultFor &) = delete;

    bool inForce() const { return m_inForce; }

private:
    bool m_inForce;
};

struct RecordedCall
{
    FileCall call;
    CallSubject subject;
};

// Records, in the order they are made, the calls on the file at target (or on the entry of that
// name while no file stands there), its folder, the folder copies and the files in it, and the
// folder that holds copies. Neither needs to be there yet. One record at a time.
class FileCallRecord
{
public:
    FileCallRecord(const QString &target, const QString &copies);
    ~FileCallRecord();
    FileCallRecord(const FileCallRecord &) = delete;
    FileCallRecord &operator=(const FileCallRecord &) = delete;

    bool inForce() const { return m_inForce; }
    // The calls so far; none where the record cannot be read, or holds a line that is no call.
    std::optional<QVector<RecordedCall>> calls() const;

private:
    bool m_inForce;
};
