#include "filefaults.h"

// The toolkit writes files through kernel32's WriteFile, which a test program cannot take over.
WriteFaultFor::WriteFaultFor(const QString &, WriteFault) : m_inForce(false) {}

WriteFaultFor::~WriteFaultFor() = default;
