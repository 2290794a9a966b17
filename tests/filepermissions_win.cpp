#include "filepermissions.h"

// An administrator is held to a folder's permissions like any user.
bool holdToFilePermissions()
{
    return true;
}
