#include "userdatafolder.h"

#include <QString>

// The user's local application data, which Windows names in LOCALAPPDATA for every session. The
// system empties it at no boot, and no clean-up of temporary files reaches it.
QString userDataFolder()
{
    return qEnvironmentVariable("LOCALAPPDATA");
}
