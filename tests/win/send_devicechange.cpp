// Sends a window the device-change message that Windows sends when a HID interface arrives or
// is removed, as the system does: synchronously, so that this program returns only once the
// window has handled it.
//
//   send_devicechange.exe arrival|removal "WINDOW TITLE"
//
// The message names no device (lParam 0): the client never looks at which device it is.

#include <windows.h>

#include <dbt.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT handlingTimeoutMs = 60000;

} // namespace

int main(int argc, char *argv[])
{
    WPARAM code = 0;
    if (argc == 3 && std::strcmp(argv[1], "arrival") == 0)
        code = DBT_DEVICEARRIVAL;
    else if (argc == 3 && std::strcmp(argv[1], "removal") == 0)
        code = DBT_DEVICEREMOVECOMPLETE;
    else {
        std::fprintf(stderr, "usage: send_devicechange arrival|removal \"WINDOW TITLE\"\n");
        return 2;
    }
    HWND window = FindWindowA(nullptr, argv[2]);
    if (!window) {
        std::fprintf(stderr, "send_devicechange: no window \"%s\"\n", argv[2]);
        return 1;
    }
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(window, WM_DEVICECHANGE, code, 0, SMTO_NORMAL, handlingTimeoutMs, &answer)) {
        std::fprintf(stderr, "send_devicechange: the window did not handle the message within %u ms (error %lu)\n",
                     handlingTimeoutMs, GetLastError());
        return 1;
    }
    std::printf("send_devicechange: %s sent to window %p and handled\n", argv[1], static_cast<void *>(window));
    // Out before the process ends: what Wine does as it ends a process does not take it along.
    std::fflush(stdout);
    return 0;
}
