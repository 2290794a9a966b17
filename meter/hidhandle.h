#pragma once

// The HID library's handle of an open meter, declared as the library does, for the code that
// passes handles on without calling the library.
struct hid_device_;
typedef struct hid_device_ hid_device;
