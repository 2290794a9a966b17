/*
 * Stamps each open meter handle with a fresh generation, so that polls queued on the GUI thread
 * run only on the handle instance they were queued for. pollQueued records the generation current
 * at queuing. beginPoll pops the oldest record and admits it only while that generation is still
 * open. close drops the handle, then waits on pollEnded until no poll runs on it, and only then
 * calls hidClose. All state is under one mutex.
 */
#include "pollguard.h"

#include "hidaccess.h"

hid_device *PollGuard::open()
{
    hid_device *device = hidOpenMeter();
    if (device) {
        std::lock_guard<std::mutex> lock(mutex);
        openHandles[device] = nextGeneration++;
    }
    return device;
}

void PollGuard::close(hid_device *device)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto open = openHandles.find(device);
        if (open == openHandles.end())
            return;
        const Generation closing = open->second;
        openHandles.erase(open);
        // The handle was erased before this wait, so no further request can begin on it while
        // close blocks.
        pollEnded.wait(lock, [this, closing] { return runningPoll != closing; });
    }
    hidClose(device);
}

void PollGuard::pollQueued(hid_device *device)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto open = openHandles.find(device);
    // A request for a handle that is not open gets no generation and is never admitted.
    queuedPolls.push_back({device, open == openHandles.end() ? 0 : open->second});
}

void PollGuard::dropQueuedPolls()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Never cleared: it is set once, at shutdown, and the guard goes with the window.
    queuedPollsDropped = true;
}

bool PollGuard::beginPoll(hid_device *device)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (queuedPolls.empty())
        return false;
    const QueuedPoll poll = queuedPolls.front();
    // The request is popped whether admitted or not, so the queue keeps step with the requests as
    // they run.
    queuedPolls.pop_front();
    const auto open = openHandles.find(device);
    if (queuedPollsDropped || poll.device != device || open == openHandles.end() || open->second != poll.generation)
        return false;
    runningPoll = poll.generation;
    return true;
}

void PollGuard::endPoll()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        runningPoll = 0;
    }
    pollEnded.notify_all();
}
