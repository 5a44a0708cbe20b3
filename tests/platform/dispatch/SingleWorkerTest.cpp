// The dispatch layer on a pool of one worker thread, where any worker held
// by a wait that the pool does not know about shows up as a hang.

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/dispatch/WorkerPool.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/platform/dispatch/StarvationScenario.h"

namespace tarvo::dispatch {
namespace {

using namespace std::chrono_literals;
using test::EventCounter;
using test::flush;
using test::Gate;

// Set before anything makes the pool, which happens lazily on first use.
const bool kOneWorker = [] { return ::setenv("TARVO_DISPATCH_THREADS", "1", 1) == 0; }();

// The pool's size once the threads added for earlier waits have parked.
std::size_t settledThreadCount() {
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (WorkerPool::shared().threadCount() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return WorkerPool::shared().threadCount();
}

TEST(SingleWorker, PoolHasOneThreadAndAddsOneWhileAWorkerBlocks) {
    ASSERT_TRUE(kOneWorker);
    auto queue = DispatchQueue::create("count");
    std::size_t whileBlocked = 0;
    std::size_t onPlainThread = 0;
    queue->sync([] {}); // makes the pool
    const std::size_t idle = settledThreadCount();
    EventCounter done;
    queue->async([&] {
        WorkerPool::shared().willBlock();
        whileBlocked = WorkerPool::shared().threadCount();
        WorkerPool::shared().didUnblock();
        done.add();
    });
    ASSERT_TRUE(done.waitFor(1));
    WorkerPool::shared().willBlock(); // not a worker: no effect
    onPlainThread = WorkerPool::shared().threadCount();
    WorkerPool::shared().didUnblock();
    EXPECT_EQ(idle, 1U);
    EXPECT_EQ(whileBlocked, 2U);
    EXPECT_LE(onPlainThread, 2U);
    EXPECT_EQ(settledThreadCount(), 1U) << "the added thread did not leave";
}

TEST(SingleWorker, ThreadsAddedForABurstOfWaitsLeaveAfterwards) {
    EXPECT_TRUE(test::runStarvationScenario(test::WaitKind::Group));
    EXPECT_EQ(settledThreadCount(), 1U);
}

TEST(SingleWorker, GroupWaitsInsideQueueWorkDoNotStarve) {
    EXPECT_TRUE(test::runStarvationScenario(test::WaitKind::Group));
}

TEST(SingleWorker, SemaphoreWaitsInsideQueueWorkDoNotStarve) {
    EXPECT_TRUE(test::runStarvationScenario(test::WaitKind::Semaphore));
}

TEST(SingleWorker, SyncOntoBusyQueuesInsideQueueWorkDoesNotStarve) {
    EXPECT_TRUE(test::runStarvationScenario(test::WaitKind::Sync));
}

// While a plain thread runs its sync() block, the queue's drain must not sit
// on the only worker waiting for it: other queues' work has to go on.
TEST(SingleWorker, SyncCallerRunsWithoutHoldingAWorker) {
    ASSERT_EQ(settledThreadCount(), 1U);
    auto queue = DispatchQueue::create("handed");
    auto other = DispatchQueue::create("other");
    Gate firstBlock;
    queue->async([&] { firstBlock.waitFor(); });
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        firstBlock.open();
    });
    bool otherRan = false;
    std::size_t threadsDuringSync = 0;
    queue->sync([&] {
        Gate otherDone;
        other->async([&] { otherDone.open(); });
        otherRan = otherDone.waitFor();
        threadsDuringSync = WorkerPool::shared().threadCount();
    });
    opener.join();
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(threadsDuringSync, 1U);
}

// A long queue yields its worker after a batch, so another queue's block
// runs before the long queue is empty.
TEST(SingleWorker, ALongQueueYieldsTheWorkerToOtherQueues) {
    auto busy = DispatchQueue::create("busy");
    auto other = DispatchQueue::create("other");
    Gate start;
    std::atomic<int> busyRuns{0};
    std::atomic<int> busyRunsWhenOtherRan{-1};
    constexpr int kBlocks = 2000;
    busy->async([&] { start.waitFor(); });
    for (int i = 0; i < kBlocks; ++i) {
        busy->async([&] { ++busyRuns; });
    }
    other->async([&] { busyRunsWhenOtherRan = busyRuns.load(); });
    start.open();
    flush(*busy);
    flush(*other);
    EXPECT_GE(busyRunsWhenOtherRan.load(), 0);
    EXPECT_LT(busyRunsWhenOtherRan.load(), kBlocks);
}

TEST(SingleWorker, TimersFireWhileTheirQueueWaitsOnAGroup) {
    auto waiting = DispatchQueue::create("waiting");
    auto timerQueue = DispatchQueue::create("timers");
    auto timer = DispatchTimer::create(timerQueue);
    DispatchGroup group;
    group.enter();
    timer->setEventHandler([&] { group.leave(); });
    timer->schedule(5ms);
    EventCounter finished;
    std::atomic<bool> waited{false};
    waiting->async([&] {
        timer->resume();
        waited = group.waitFor(test::kPatience);
        finished.add();
    });
    ASSERT_TRUE(finished.waitFor(1));
    EXPECT_TRUE(waited);
    timer->cancel();
    flush(*timerQueue);
}

} // namespace
} // namespace tarvo::dispatch
