#pragma once

#include <QString>

// Makes every write to the existing file at path fail as on a full disk, until the object goes,
// whatever name the file is opened under. The test program takes the C library's write() for
// it; the writes of every other file pass. inForce() answers whether that could be done.
class FullDiskFor
{
public:
    explicit FullDiskFor(const QString &path);
    ~FullDiskFor();
    FullDiskFor(const FullDiskFor &) = delete;
    FullDiskFor &operator=(const FullDiskFor &) = delete;

    bool inForce() const { return m_inForce; }

private:
    bool m_inForce;
};
