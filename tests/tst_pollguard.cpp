// The HID access layer without Qt, so that ThreadSanitizer can check it: the guard that keeps
// polls off closed handles, and the lock around the library's global calls.

#include "hidaccess.h"
#include "meterexchange.h"
#include "pollguard.h"
#include "simmeter.h"

#include <hidapi.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One live exchange on the handle, as the real-time worker makes it.
void pollOnce(hid_device *device)
{
    std::array<unsigned char, 64> reply{};
    exchange(device, cmdReadValue, reply.data(), valueReplyLength);
}

std::size_t framesWrittenOn(hid_device *device)
{
    std::size_t frames = 0;
    for (const auto &frame : simmeter::writtenFrames())
        frames += frame.handle == device ? 1 : 0;
    return frames;
}

class PollGuardTest : public ::testing::Test
{
protected:
    void SetUp() override { simmeter::reset(); }
    void TearDown() override
    {
        for (const std::string &message : simmeter::takeMisuse())
            ADD_FAILURE() << message;
    }

    PollGuard guard;
};

TEST_F(PollGuardTest, CloseWaitsForThePollRunningOnTheHandle)
{
    simmeter::setReplyDelayMs(300);
    hid_device *device = guard.open();
    ASSERT_NE(device, nullptr);
    guard.pollQueued(device);

    std::chrono::steady_clock::time_point pollStarted;
    bool began = false;
    std::atomic<bool> started{false};
    std::atomic<bool> readsDone{false};
    std::thread worker([&] {
        began = guard.beginPoll(device);
        pollStarted = std::chrono::steady_clock::now();
        started = true;
        if (!began)
            return;
        pollOnce(device);
        readsDone = true;
        guard.endPoll();
    });
    while (!started)
        std::this_thread::yield();
    if (!began) {
        worker.join();
        FAIL() << "the guard refused the poll on the open handle";
    }

    guard.close(device);
    EXPECT_TRUE(readsDone);
    // Counted from the poll's own start, not from this thread's call: the reply comes 300 ms
    // after the request, however late this thread gets to the close.
    EXPECT_GE(std::chrono::steady_clock::now() - pollStarted, 300ms);
    EXPECT_EQ(simmeter::closeCalls(), 1);
    worker.join();
}

TEST_F(PollGuardTest, RequestsQueuedBeforeACloseAreDropped)
{
    hid_device *device = guard.open();
    ASSERT_NE(device, nullptr);
    for (int i = 0; i < 3; ++i)
        guard.pollQueued(device);
    guard.close(device);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(guard.beginPoll(device));
    EXPECT_TRUE(simmeter::writtenFrames().empty());
}

TEST_F(PollGuardTest, NewHandleAtAnOldAddressIsNotTakenForTheOld)
{
    simmeter::setReuseClosedHandles(true);
    hid_device *old = guard.open();
    ASSERT_NE(old, nullptr);
    guard.pollQueued(old);
    guard.pollQueued(old);
    guard.close(old);

    hid_device *reopened = guard.open();
    ASSERT_EQ(reopened, old);
    guard.pollQueued(reopened);

    // The two requests of the closed handle come first and go; the new one polls.
    EXPECT_FALSE(guard.beginPoll(old));
    EXPECT_FALSE(guard.beginPoll(old));
    ASSERT_TRUE(guard.beginPoll(reopened));
    pollOnce(reopened);
    guard.endPoll();
    EXPECT_EQ(framesWrittenOn(reopened), 1u);
    guard.close(reopened);
}

TEST_F(PollGuardTest, RequestWithoutNoticeOrForAClosedHandleIsRefused)
{
    hid_device *device = guard.open();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(guard.beginPoll(device));

    guard.close(device);
    guard.pollQueued(device);
    EXPECT_FALSE(guard.beginPoll(device));
}

TEST_F(PollGuardTest, AHandleIsClosedOnceAndNullNever)
{
    hid_device *device = guard.open();
    ASSERT_NE(device, nullptr);
    guard.close(device);
    guard.close(device);
    guard.close(nullptr);
    EXPECT_EQ(simmeter::closeCalls(), 1);
}

TEST_F(PollGuardTest, NoMeterGivesNoHandle)
{
    simmeter::setAttached(false);
    EXPECT_EQ(guard.open(), nullptr);
    guard.close(nullptr);
    EXPECT_EQ(simmeter::closeCalls(), 0);
}

// Polls run one after another in one thread, as the real-time thread runs them, while this
// thread keeps closing, reopening and queuing: no poll may touch a closed handle.
TEST_F(PollGuardTest, PollsNeverTouchAClosedHandleUnderChurn)
{
    simmeter::setReplyDelayMs(1);
    std::atomic<int> pending{0};
    std::atomic<bool> stopping{false};
    std::vector<hid_device *> carried(4096, nullptr);
    std::atomic<int> queued{0};

    std::thread worker([&] {
        int next = 0;
        while (!stopping || next < queued) {
            if (next >= queued) {
                std::this_thread::yield();
                continue;
            }
            hid_device *device = carried[std::size_t(next++)];
            hidInit();
            if (guard.beginPoll(device)) {
                pollOnce(device);
                guard.endPoll();
            }
            --pending;
        }
    });

    hid_device *device = guard.open();
    for (int round = 0; round < 200 && queued < int(carried.size()) - 8; ++round) {
        for (int i = 0; i < 4; ++i) {
            guard.pollQueued(device);
            carried[std::size_t(queued.load())] = device;
            ++pending;
            ++queued;
        }
        if (round % 3 == 0) {
            guard.close(device);
            device = guard.open();
        }
    }
    stopping = true;
    worker.join();
    guard.close(device);
    EXPECT_EQ(pending, 0);
}

// The negative control shows that the simulated meter would see overlapping global calls;
// through the access layer there are none.
TEST_F(PollGuardTest, GlobalCallsNeverOverlapThroughTheAccessLayer)
{
    // Each thread's 60 calls hold the library for a millisecond each until calls overlap, so
    // that without the lock the threads overlap even when they start tens of milliseconds apart.
    simmeter::setGlobalCallHoldUs(1000);
    auto hammer = [](bool throughLayer) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([throughLayer] {
                for (int i = 0; i < 20; ++i) {
                    if (throughLayer) {
                        hidInit();
                        hidClose(hidOpenMeter());
                    } else {
                        hid_init();
                        hid_close(hid_open(meterVendorId, meterProductId, nullptr));
                    }
                }
            });
        for (auto &thread : threads)
            thread.join();
    };

    hammer(false);
    EXPECT_FALSE(simmeter::takeMisuse().empty());
    hammer(true);
    EXPECT_TRUE(simmeter::takeMisuse().empty());
}

} // namespace
