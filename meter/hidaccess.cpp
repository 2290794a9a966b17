#include "hidaccess.h"

#include "meterframes.h"

#include <hidapi.h>

#include <mutex>

namespace {

std::mutex &globalCallLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

int hidInit()
{
    std::lock_guard<std::mutex> lock(globalCallLock());
    return hid_init();
}

hid_device *hidOpenMeter()
{
    hid_device *device = nullptr;
    {
        std::lock_guard<std::mutex> lock(globalCallLock());
        device = hid_open(meterVendorId, meterProductId, nullptr);
    }
    // Every read of the protocol passes its own time-out, so the non-blocking mode shortens none.
    if (device)
        hid_set_nonblocking(device, 1);
    return device;
}

void hidClose(hid_device *device)
{
    std::lock_guard<std::mutex> lock(globalCallLock());
    hid_close(device);
}
