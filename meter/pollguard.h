#pragma once

// Keeps live polls off closed meter handles.
//
// The GUI thread opens and closes the meter and queues one poll request per timer tick; the
// real-time thread runs the requests one after another, each with the handle it carried. Here
// every queued request is noted with the handle it was queued for, so that:
// - a close waits for a poll that is running on that handle (never for requests still queued),
// - a request queued before its handle was closed is dropped without touching the device,
// - a new handle that the library places at a closed one's address is never taken for it,
// - at shutdown no request still queued touches the meter.
// Handles that are not open are never closed, so no handle is closed twice.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

struct hid_device_;
typedef struct hid_device_ hid_device;

class PollGuard
{
public:
    // GUI thread: opens the meter; null when it is not attached.
    hid_device *open();
    // GUI thread: closes an open handle once no poll runs on it; does nothing for null or for a
    // handle that is already closed.
    void close(hid_device *device);
    // GUI thread: a poll request carrying this handle is about to be queued.
    void pollQueued(hid_device *device);
    // GUI thread, at shutdown: every request still queued is dropped as it comes up, so that
    // the real-time thread ends after the poll that is running instead of after the backlog.
    void dropQueuedPolls();

    // Real-time thread, for the oldest queued request: true when the poll may use the handle,
    // which then stays open until endPoll.
    bool beginPoll(hid_device *device);
    void endPoll();

private:
    using Generation = std::uint64_t;
    struct QueuedPoll
    {
        hid_device *device;
        Generation generation;
    };

    std::mutex mutex;
    std::condition_variable pollEnded;
    std::map<hid_device *, Generation> openHandles;
    std::deque<QueuedPoll> queuedPolls;
    Generation nextGeneration = 1;
    Generation runningPoll = 0; // the generation a poll is running on, 0 while none runs
    bool queuedPollsDropped = false;
};
