#include "filefaults.h"

// The toolkit writes files through kernel32's WriteFile, which a test program cannot take over.
FullDiskFor::FullDiskFor(const QString &) : m_inForce(false) {}

FullDiskFor::~FullDiskFor() = default;
