#include "userdatafolder.h"

#include <QStandardPaths>

// $XDG_DATA_HOME, or ~/.local/share where it is not set.
QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
