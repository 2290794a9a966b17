#pragma once

class QString;

// The user's own folder for the data of applications, one that a reboot leaves as it is (unlike
// the temporary folder, which many systems empty at boot or keep in memory); empty where the
// system names none.
QString userDataFolder();
