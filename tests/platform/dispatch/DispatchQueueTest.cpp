/*
 * Tests DispatchQueue, a serial queue whose blocks run on WorkerPool threads. async keeps each
 * producer's submission order and never runs two blocks at once. sync runs its block on the
 * caller's thread after earlier blocks and holds back later ones, and runs inline when the target
 * is already current somewhere in the chain. asyncOrRunNow runs at once only on an idle queue,
 * syncResult hands back a block's value, and a queue stays alive until its queued blocks have run.
 * flush drains a queue before unsynchronised state is read.
 */
#include "platform/dispatch/DispatchQueue.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/WorkerPool.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace tarvo::dispatch {
namespace {

using test::EventCounter;
using test::flush;
using test::Gate;
using test::kPatience;

TEST(DispatchQueue, RunsBlocksFromManyProducersOneAtATimeInSubmissionOrder) {
    auto queue = DispatchQueue::create("order");
    constexpr int kProducers = 6;
    constexpr int kBlocksEach = 1500;
    // Touched only by the queue's blocks: a second block running at once
    // shows up as an overlap (and as a race under the thread sanitizer).
    std::vector<std::pair<int, int>> seen;
    bool inside = false;
    int overlaps = 0;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kBlocksEach; ++i) {
                queue->async([&, p, i] {
                    // A block that starts while another still has inside set counts as an overlap.
                    overlaps += inside ? 1 : 0;
                    inside = true;
                    seen.emplace_back(p, i);
                    EXPECT_TRUE(queue->isCurrent());
                    inside = false;
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // Every queued block must have run before seen is read from this thread.
    flush(*queue);

    EXPECT_EQ(overlaps, 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kProducers * kBlocksEach));
    // For each producer its indices must appear as 0, 1, 2 and so on; how producers interleave is
    // left open.
    std::vector<int> next(kProducers, 0);
    for (const auto& [producer, index] : seen) {
        ASSERT_EQ(index, next[producer]) << "producer " << producer;
        ++next[producer];
    }
}

TEST(DispatchQueue, SyncFromAPlainThreadRunsOnThatThreadAfterEarlierBlocks) {
    auto queue = DispatchQueue::create("plain");
    Gate gate;
    int done = 0;
    // The gated first block holds the queue, so the 100 increments queue up behind it, and the
    // sync must wait for all of them.
    queue->async([&] { gate.waitFor(); });
    for (int i = 0; i < 100; ++i) {
        queue->async([&] { ++done; });
    }
    // The gate opens 20ms later, so the sync is called while the queue is still busy.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.open();
    });
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    int doneSeen = -1;
    bool current = false;
    // The block runs on this thread, sees all 100 increments, and sees the queue as current while
    // it runs.
    queue->sync([&] {
        ranOn = std::this_thread::get_id();
        doneSeen = done;
        current = queue->isCurrent() && DispatchQueue::current() == queue.get();
    });
    opener.join();
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(doneSeen, 100);
    EXPECT_TRUE(current);
    // Once sync returns, the plain thread has no current queue again.
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_EQ(DispatchQueue::current(), nullptr);
}

TEST(DispatchQueue, SyncOntoTheCurrentQueueRunsInline) {
    auto queue = DispatchQueue::create("inline");
    EventCounter finished;
    std::vector<int> steps;
    queue->async([&] {
        steps.push_back(1);
        // A sync onto the queue that is already running runs the block inline, in place, giving
        // steps 1, 2, 3.
        queue->sync([&] { steps.push_back(2); });
        steps.push_back(3);
        finished.add();
    });
    ASSERT_TRUE(finished.waitFor(1));
    flush(*queue);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

// Inside a sync() from A onto B both queues are current, so a sync back onto
// A runs inline: the thread holds A while it waits in B, and nothing else
// of A can run meanwhile.
TEST(DispatchQueue, NestedSyncKeepsEveryQueueOfTheChainCurrent) {
    auto a = DispatchQueue::create("a");
    auto b = DispatchQueue::create("b");
    EventCounter finished;
    struct Observed {
        bool aInB = false, bInB = false, currentIsB = false, sameThread = false;
        bool backInA = false, currentIsAAgain = false, bAfter = true;
    } seen;
    a->async([&] {
        const auto outer = std::this_thread::get_id();
        b->sync([&] {
            seen.aInB = a->isCurrent();
            seen.bInB = b->isCurrent();
            seen.currentIsB = DispatchQueue::current() == b.get();
            seen.sameThread = std::this_thread::get_id() == outer;
            // A is still current further up the chain, so this sync runs inline instead of waiting
            // on A.
            a->sync([&] { seen.backInA = a->isCurrent() && b->isCurrent(); });
        });
        seen.currentIsAAgain = DispatchQueue::current() == a.get();
        // After the sync onto B returns, only A is current again.
        seen.bAfter = b->isCurrent();
        finished.add();
    });
    ASSERT_TRUE(finished.waitFor(1));
    EXPECT_TRUE(seen.aInB);
    EXPECT_TRUE(seen.bInB);
    EXPECT_TRUE(seen.currentIsB);
    EXPECT_TRUE(seen.sameThread);
    EXPECT_TRUE(seen.backInA);
    EXPECT_TRUE(seen.currentIsAAgain);
    EXPECT_FALSE(seen.bAfter);
}

TEST(DispatchQueue, SyncFromAWorkerWaitsForABusyQueueAndKeepsOrder) {
    auto a = DispatchQueue::create("a");
    auto b = DispatchQueue::create("b");
    Gate gate;
    std::vector<int> order;
    EventCounter finished;
    b->async([&] {
        gate.waitFor();
        order.push_back(1);
    });
    a->async([&] {
        // A sync from a worker thread onto a queue held by its gated block.
        b->sync([&] { order.push_back(2); });
        finished.add();
    });
    // The sync's ticket is queued behind the gated block whatever the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b->async([&] { order.push_back(3); });
    gate.open();
    ASSERT_TRUE(finished.waitFor(1));
    flush(*b);
    ASSERT_EQ(order.size(), 3U);
    // Only the gated block's place first is checked; all three blocks must have run.
    EXPECT_EQ(order[0], 1);
}

TEST(DispatchQueue, ManyThreadsMixingSyncAndAsyncAreSerialised) {
    auto queue = DispatchQueue::create("contended");
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Each round has an async followed by a sync. The sync returns only after that
                // thread's earlier async has run, and counter needs no lock because the queue runs
                // one block at a time.
                queue->async([&] { ++counter; });
                queue->sync([&] { ++counter; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // syncResult reads counter on the queue after every block, expecting 2 × 6 × 300 = 3600.
    EXPECT_EQ(queue->syncResult([&] { return counter; }), 2L * kThreads * kRounds);
}

TEST(DispatchQueue, AsyncOrRunNowRunsAtOnceOnlyWhenTheQueueIsIdleAndKeepsTheOrder) {
    auto queue = DispatchQueue::create("hand-off");
    std::vector<int> order;

    // Idle: the block runs on the calling thread, as the queue's, before the
    // call returns.
    bool ranAsQueue = false;
    queue->asyncOrRunNow([&] {
        ranAsQueue = queue->isCurrent();
        order.push_back(1);
    });
    EXPECT_TRUE(ranAsQueue);
    EXPECT_EQ(order, std::vector<int>{1});

    // Busy: it waits behind what runs and what was queued first.
    Gate busy;
    Gate release;
    // busy opens only once this block is running, so blocks 3 and 4 are queued while 2 holds the
    // queue.
    queue->async([&] {
        busy.open();
        release.waitFor();
        order.push_back(2);
    });
    ASSERT_TRUE(busy.waitFor());
    queue->async([&] { order.push_back(3); });
    // The queue is busy, so block 4 is queued behind 3 instead of running now.
    queue->asyncOrRunNow([&] { order.push_back(4); });
    release.open();

    // From the queue itself: after the running block, never inside it.
    queue->sync([&] {
        // The queue is running this very block, so the new one is queued and 5 is pushed before 6.
        queue->asyncOrRunNow([&] { order.push_back(6); });
        order.push_back(5);
    });
    // syncResult runs after all six blocks and returns a copy of order.
    EXPECT_EQ(queue->syncResult([&] { return order; }), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(DispatchQueue, AsyncOrRunNowFromManyThreadsIsSerialisedWithAsyncAndSync) {
    auto queue = DispatchQueue::create("mixed");
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    long counter = 0;
    bool inside = false;
    int overlaps = 0;
    auto touch = [&] {
        overlaps += inside ? 1 : 0;
        inside = true;
        ++counter;
        inside = false;
    };
    // callAtOnce starts kThreads threads on the loop; 3 × 6 × 300 = 5400 touches with no overlap
    // are expected.
    test::callAtOnce(kThreads, [&] {
        for (int i = 0; i < kRounds; ++i) {
            queue->asyncOrRunNow(touch);
            queue->async(touch);
            queue->sync(touch);
        }
    });
    EXPECT_EQ(queue->syncResult([&] { return counter; }), 3L * kThreads * kRounds);
    EXPECT_EQ(overlaps, 0);
}

TEST(DispatchQueue, CurrentIsTheRunningQueueOrNull) {
    auto queue = DispatchQueue::create("current");
    EXPECT_EQ(DispatchQueue::current(), nullptr);
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_EQ(queue->label(), "current");
    std::atomic<DispatchQueue*> inside{nullptr};
    std::atomic<bool> onWorker{false};
    EventCounter ran;
    queue->async([&] {
        inside = DispatchQueue::current();
        // Queue blocks run on pool worker threads, and the test's own thread is not one of them.
        onWorker = WorkerPool::onWorkerThread();
        ran.add();
    });
    ASSERT_TRUE(ran.waitFor(1));
    EXPECT_EQ(inside.load(), queue.get());
    EXPECT_TRUE(onWorker.load());
    EXPECT_FALSE(WorkerPool::onWorkerThread());
}

TEST(DispatchQueue, StaysAliveUntilEveryQueuedBlockHasRun) {
    auto queue = DispatchQueue::create("alive");
    std::weak_ptr<DispatchQueue> weak = queue;
    Gate gate;
    EventCounter ran;
    queue->async([&] { gate.waitFor(); });
    for (int i = 0; i < 10; ++i) {
        queue->async([&] { ran.add(); });
    }
    // Dropping the last outside reference while blocks are queued must not free the queue.
    queue.reset();
    EXPECT_FALSE(weak.expired());
    gate.open();
    ASSERT_TRUE(ran.waitFor(10));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The queue may be released on a worker thread after its last block, so the test polls for up
    // to kPatience instead of checking at once.
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(weak.expired());
}

TEST(DispatchQueue, SyncResultHandsBackTheBlocksValue) {
    auto queue = DispatchQueue::create("result");
    int state = 41;
    queue->async([&] { ++state; });
    // syncResult runs after the earlier async, so the block sees 42.
    EXPECT_EQ(queue->syncResult([&] { return std::to_string(state); }), "42");
}

TEST(DispatchQueue, ASyncCallerRunningItsBlockHoldsBackLaterBlocks) {
    auto queue = DispatchQueue::create("held");
    Gate inSync;
    Gate release;
    std::atomic<bool> laterRan{false};
    bool laterRanDuringSync = true;
    std::thread caller([&] {
        // Another thread holds the queue inside a sync block until release opens.
        queue->sync([&] {
            inSync.open();
            release.waitFor();
            laterRanDuringSync = laterRan.load();
        });
    });
    ASSERT_TRUE(inSync.waitFor());
    EventCounter later;
    queue->async([&] {
        laterRan = true;
        later.add();
    });
    // A 30ms window in which the later block would run if the sync failed to hold the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    release.open();
    caller.join();
    EXPECT_FALSE(laterRanDuringSync);
    EXPECT_TRUE(later.waitFor(1));
}

} // namespace
} // namespace tarvo::dispatch
