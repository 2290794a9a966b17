#include "queuedtypes.h"

#include <QMetaType>

#include <vector>

void registerQueuedTypes()
{
    // startReadBackWork hands its byte vector to the read-back thread queued; the toolkit looks
    // the type up by the name written in the signal's declaration, so it is registered under
    // exactly that name.
    qRegisterMetaType<std::vector<unsigned char>>("std::vector<unsigned char>");
}
