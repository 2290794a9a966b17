#include "hidaccess.h"

#include "meterids.h"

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
    std::lock_guard<std::mutex> lock(globalCallLock());
    return hid_open(meterVendorId, meterProductId, nullptr);
}

void hidClose(hid_device *device)
{
    std::lock_guard<std::mutex> lock(globalCallLock());
    hid_close(device);
}
