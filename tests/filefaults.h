#pragma once

#include <QString>

// How the storage under a file fails its writes.
enum class WriteFault {
    // A full disk whose only free space is the file's own: the file takes writes up to the size it
    // had when the fault began, and no further.
    FullDisk,
    // A share that is gone: every write fails.
    LostShare,
};

// Makes the writes to the existing file at path fail as fault says, until the object goes,
// whatever name the file is opened under. The test program takes the C library's write() for
// it; the writes of every other file pass. inForce() answers whether that could be done.
class WriteFaultFor
{
public:
    WriteFaultFor(const QString &path, WriteFault fault);
    ~WriteFaultFor();
    WriteFaultFor(const WriteFaultFor &) = delete;
    WriteFaultFor &operator=(const WriteFaultFor &) = delete;

    bool inForce() const { return m_inForce; }

private:
    bool m_inForce;
};
