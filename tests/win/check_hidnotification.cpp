// Checks, without Qt, which native messages the window takes for device notices.

#include "hidnotification_win.h"

#include <windows.h>

#include <dbt.h>

#include <cstdio>

namespace {

// Each case fills only the message, wParam and lParam fields of the MSG it is checked with; MSG
// message{} leaves every other field zero.
struct NoticeCase
{
    const char *name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DeviceNotice expected;
};

// The WM_PAINT and WM_USER rows carry the arrival and removal codes, so they check that a code
// alone gives no notice unless the message is WM_DEVICECHANGE. The 0x1234 row checks that a
// nonzero lParam still gives Arrival.
const NoticeCase noticeCases[] = {
    {"arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, DeviceNotice::Arrival},
    {"removal", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0, DeviceNotice::Removal},
    {"arrival naming a device", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0x1234, DeviceNotice::Arrival},
    {"query remove", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, 0, DeviceNotice::None},
    {"remove pending", WM_DEVICECHANGE, DBT_DEVICEREMOVEPENDING, 0, DeviceNotice::None},
    {"device nodes changed", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, DeviceNotice::None},
    {"arrival code in another message", WM_PAINT, DBT_DEVICEARRIVAL, 0, DeviceNotice::None},
    {"removal code in another message", WM_USER, DBT_DEVICEREMOVECOMPLETE, 0, DeviceNotice::None},
};

} // namespace

int main()
{
    int failures = 0;
    for (const NoticeCase &noticeCase : noticeCases) {
        MSG message{};
        message.message = noticeCase.message;
        message.wParam = noticeCase.wParam;
        message.lParam = noticeCase.lParam;
        // A mismatch is printed by name and counted without stopping the loop, so every case runs.
        if (deviceNoticeOf(&message) != noticeCase.expected) {
            std::printf("FAIL: %s\n", noticeCase.name);
            ++failures;
        }
    }
    // The count comes from the array itself, so here it is 8 and follows any row added.
    const int caseCount = static_cast<int>(sizeof(noticeCases) / sizeof(noticeCases[0]));
    std::printf("%d of %d cases failed\n", failures, caseCount);
    // Returns 1 on any failure, so a runner that checks the exit code sees it.
    return failures == 0 ? 0 : 1;
}
