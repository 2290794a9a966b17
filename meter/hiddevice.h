#pragma once

#include "hidhandle.h"

#include <QMetaType>

// The HID library keeps its handle type opaque. Poll requests carry the handle across threads
// as a plain pointer value, which the toolkit must not try to look into.
Q_DECLARE_OPAQUE_POINTER(hid_device *)
