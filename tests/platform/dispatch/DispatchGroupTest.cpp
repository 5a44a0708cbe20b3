/*
 * Checks DispatchGroup and DispatchSemaphore running over DispatchQueues. A group counts items
 * added by async() or enter() and removed as they finish or leave(); wait, waitFor and notify
 * respond once that count reaches zero. A semaphore hands out its starting count plus one wait per
 * signal. The last three tests run a shared starvation scenario with each kind of blocking wait.
 */
#include "platform/dispatch/DispatchGroup.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/DispatchSemaphore.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/platform/dispatch/StarvationScenario.h"

namespace tarvo::dispatch {
namespace {

using namespace std::chrono_literals;
using test::EventCounter;
using test::Gate;

TEST(DispatchGroup, WaitReturnsOnceEveryItemLeftAndNotifyRunsAfterThem) {
    DispatchGroup group;
    auto work = DispatchQueue::create("work");
    auto other = DispatchQueue::create("other");
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        // Even items go to one queue and odd ones to the other, so a single group tracks work
        // spread over two queues.
        group.async(*(i % 2 == 0 ? work : other), [&] { ++done; });
    }
    // A manual enter balanced by a leave 10ms later on a plain thread: wait must also cover work
    // that never went through async.
    group.enter();
    std::thread late([&] {
        std::this_thread::sleep_for(10ms);
        ++done;
        group.leave();
    });
    EventCounter notified;
    std::atomic<int> doneAtNotify{-1};
    // The notify is queued while items are still outstanding. doneAtNotify records the count at
    // the moment it runs, proving it ran after all 51 items.
    group.notify(*other, [&] {
        doneAtNotify = done.load();
        notified.add();
    });
    group.wait();
    EXPECT_EQ(done.load(), 51);
    // The notify block runs on its own queue, so wait() returning does not mean it has run yet;
    // hence the wait on the counter.
    ASSERT_TRUE(notified.waitFor(1));
    EXPECT_EQ(doneAtNotify.load(), 51);
    late.join();
}

TEST(DispatchGroup, WaitForTimesOutWhileWorkIsOutstanding) {
    DispatchGroup group;
    auto queue = DispatchQueue::create("held");
    Gate gate;
    group.async(*queue, [&] { gate.waitFor(); });
    const auto start = std::chrono::steady_clock::now();
    // A timeout returns false, and no sooner than the time asked for.
    EXPECT_FALSE(group.waitFor(40ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    gate.open();
    EXPECT_TRUE(group.waitFor(test::kPatience));
    // On a drained group even a zero timeout succeeds at once.
    EXPECT_TRUE(group.waitFor(0ns));
}

TEST(DispatchGroup, NotifyOnAnEmptyGroupRunsAtOnce) {
    DispatchGroup group;
    auto queue = DispatchQueue::create("notify");
    EventCounter notified;
    // With no items ever added, the notify block runs without any leave.
    group.notify(*queue, [&] { notified.add(); });
    EXPECT_TRUE(notified.waitFor(1));
    group.wait();
}

TEST(DispatchGroup, OutlivesItsOwnerWhileWorkIsPending) {
    auto queue = DispatchQueue::create("pending");
    Gate gate;
    EventCounter ran;
    {
        // The group is destroyed while its block is still held at the gate; both the block and the
        // notify still run afterwards, which is the count of 2 awaited below.
        DispatchGroup group;
        group.async(*queue, [&] {
            gate.waitFor();
            ran.add();
        });
        group.notify(*queue, [&] { ran.add(); });
    }
    gate.open();
    EXPECT_TRUE(ran.waitFor(2));
}

TEST(DispatchSemaphore, CountsSignalsAndTimesOut) {
    // A starting count of 2: two immediate takes succeed and the third fails.
    DispatchSemaphore semaphore(2);
    EXPECT_TRUE(semaphore.waitFor(0ns));
    EXPECT_TRUE(semaphore.waitFor(0ns));
    EXPECT_FALSE(semaphore.waitFor(0ns));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.waitFor(40ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    // Two signals: wait takes one and the zero-timeout take gets the other, which leaves the count
    // empty.
    semaphore.signal();
    semaphore.signal();
    semaphore.wait();
    EXPECT_TRUE(semaphore.waitFor(0ns));
    EXPECT_FALSE(semaphore.waitFor(0ns));
}

TEST(DispatchSemaphore, EverySignalFromManyThreadsWakesExactlyOneWait) {
    DispatchSemaphore semaphore(0);
    constexpr int kSignallers = 4;
    // 4 threads each signal 250 times, so 1000 signals in all, taken by 2 waiters that give up
    // only after kPatience without a signal.
    constexpr int kSignalsEach = 250;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < 2; ++w) {
        waiters.emplace_back([&] {
            while (semaphore.waitFor(test::kPatience)) {
                if (++taken == kSignallers * kSignalsEach) {
                    // Wakes the other waiter so that it can stop.
                    semaphore.signal();
                    // Of these two extra signals, one is taken by the other waiter, which then
                    // sees more than 1000 and stops; the other stays untaken, which the final
                    // checks find as exactly one left.
                    semaphore.signal();
                    return;
                }
                if (taken > kSignallers * kSignalsEach) {
                    return;
                }
            }
        });
    }
    std::vector<std::thread> signallers;
    for (int s = 0; s < kSignallers; ++s) {
        signallers.emplace_back([&] {
            for (int i = 0; i < kSignalsEach; ++i) {
                semaphore.signal();
            }
        });
    }
    for (auto& thread : signallers) {
        thread.join();
    }
    for (auto& thread : waiters) {
        thread.join();
    }
    EXPECT_EQ(taken.load(), kSignallers * kSignalsEach + 1);
    EXPECT_TRUE(semaphore.waitFor(0ns));
    EXPECT_FALSE(semaphore.waitFor(0ns));
}

TEST(DispatchStarvation, QueueWorkWaitingOnGroupsOfOtherQueuesAlwaysFinishes) {
    // Each of these tests runs the same scenario, varying only the way queue work blocks on other
    // queues.
    EXPECT_TRUE(test::runStarvationScenario(test::WaitKind::Group));
}

TEST(DispatchStarvation, QueueWorkWaitingOnSemaphoresAlwaysFinishes) {
    EXPECT_TRUE(test::runStarvationScenario(test::WaitKind::Semaphore));
}

TEST(DispatchStarvation, QueueWorkSyncingOntoBusyQueuesAlwaysFinishes) {
    EXPECT_TRUE(test::runStarvationScenario(test::WaitKind::Sync));
}

} // namespace
} // namespace tarvo::dispatch
