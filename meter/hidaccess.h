#pragma once

// The HID library's global calls, serialised. hidapi is not thread-safe in hid_init, hid_exit,
// hid_open, hid_close and enumeration (hid_init even frees and resets a global error string),
// yet the real-time thread initialises the library on every poll while the GUI thread resets
// the view and opens and closes handles. Every such call in the client goes through here.

#include "hidhandle.h"

int hidInit();
// The first attached meter, by its vendor and product id, in non-blocking mode; null when
// there is none.
hid_device *hidOpenMeter();
void hidClose(hid_device *device);
