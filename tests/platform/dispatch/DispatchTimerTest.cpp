/*
 * Exercises DispatchTimer and dispatchAfter: one-shot and repeating deadlines, nested suspension,
 * cancellation, rescheduling and dropping the last reference. CountedTimer pairs a timer with its
 * own queue, counts event and cancel runs, and notes whether each event ran on that queue.
 * Orderings are forced by holding the queue in a sync block or by stopping a handler at a Gate,
 * and settle then checks that nothing more fires.
 */
#include "platform/dispatch/DispatchTimer.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace tarvo::dispatch {
namespace {

using namespace std::chrono_literals;
using test::EventCounter;
using test::flush;
using test::Gate;
using test::settle;

// A timer on its own queue whose handlers count their runs.
struct CountedTimer {
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("timer");
    std::shared_ptr<DispatchTimer> timer = DispatchTimer::create(queue);
    EventCounter fired;
    EventCounter cancelled;
    // Starts true and is ANDed with isCurrent on every run, so a single run off the queue leaves
    // it false.
    std::atomic<bool> handlerOnQueue{true};

    CountedTimer() {
        timer->setEventHandler([this] {
            handlerOnQueue = handlerOnQueue && queue->isCurrent();
            fired.add();
        });
        timer->setCancelHandler([this] { cancelled.add(); });
    }
    ~CountedTimer() {
        // Leaves no handler pending that still refers to the counters.
        if (timer) {
            timer->cancel();
        }
        flush(*queue);
    }
    CountedTimer(const CountedTimer&) = delete;
    CountedTimer& operator=(const CountedTimer&) = delete;
};

TEST(DispatchTimer, OneShotFiresOnceOnItsQueue) {
    CountedTimer t;
    const auto start = std::chrono::steady_clock::now();
    t.timer->schedule(20ms);
    t.timer->resume();
    ASSERT_TRUE(t.fired.waitFor(1));
    // A one-shot timer must never fire before its deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    settle(*t.queue);
    EXPECT_EQ(t.fired.count(), 1);
    EXPECT_TRUE(t.handlerOnQueue);
    EXPECT_EQ(t.cancelled.count(), 0);
}

TEST(DispatchTimer, RepeatsUntilCancelledAndNeverFiresAfterCancelReturnsOnItsQueue) {
    CountedTimer t;
    // The second argument makes the timer repeat, so it fires at least four times until cancelled.
    t.timer->schedule(1ms, 2ms);
    t.timer->resume();
    ASSERT_TRUE(t.fired.waitFor(4));
    // Cancel and the count read share one block on the queue, so no handler run can fall between
    // them, and the count must not move afterwards.
    const int atCancel = t.queue->syncResult([&] {
        t.timer->cancel();
        return t.fired.count();
    });
    settle(*t.queue);
    EXPECT_EQ(t.fired.count(), atCancel);
    EXPECT_TRUE(t.timer->isCancelled());
    EXPECT_EQ(t.cancelled.count(), 1);
}

TEST(DispatchTimer, DeadlinePassedWhileSuspendedFiresOnceOnResume) {
    // The deadline is set while the timer is suspended, either never resumed or resumed and then
    // suspended. It passes during settle, and resume must then bring exactly one late firing.
    for (bool resumedBefore : {false, true}) {
        SCOPED_TRACE(resumedBefore ? "suspended after a resume" : "never resumed");
        CountedTimer t;
        if (resumedBefore) {
            t.timer->schedule(1h);
            t.timer->resume();
            t.timer->suspend();
        }
        t.timer->schedule(1ms);
        settle(*t.queue);
        EXPECT_EQ(t.fired.count(), 0);
        t.timer->resume();
        ASSERT_TRUE(t.fired.waitFor(1));
        settle(*t.queue);
        EXPECT_EQ(t.fired.count(), 1);
    }
}

// A new timer starts suspended; suspend adds a second level, so one resume still leaves it
// suspended and the second one lets the 1 ms deadline fire.
TEST(DispatchTimer, SuspendCountsNestedSuspensions) {
    CountedTimer t;
    t.timer->schedule(1ms);
    t.timer->suspend();
    t.timer->resume();
    settle(*t.queue);
    EXPECT_EQ(t.fired.count(), 0);
    t.timer->resume();
    EXPECT_TRUE(t.fired.waitFor(1));
}

TEST(DispatchTimer, CancelBeforeTheDeadlineMeansNoFiring) {
    CountedTimer t;
    t.timer->schedule(30ms);
    t.timer->resume();
    t.timer->cancel();
    std::this_thread::sleep_for(60ms);
    settle(*t.queue);
    EXPECT_EQ(t.fired.count(), 0);
    EXPECT_EQ(t.cancelled.count(), 1);
}

// The reset means the destructor skips its own cancel, so the later count shows that dropping the
// timer ran no second cancel handler.
TEST(DispatchTimer, ConcurrentCancelsRunTheCancelHandlerExactlyOnce) {
    CountedTimer t;
    t.timer->schedule(1ms, 1ms);
    t.timer->resume();
    ASSERT_TRUE(t.fired.waitFor(2));
    test::callAtOnce(8, [&] { t.timer->cancel(); });
    ASSERT_TRUE(t.cancelled.waitFor(1));
    t.timer.reset();
    settle(*t.queue);
    EXPECT_EQ(t.cancelled.count(), 1);
}

TEST(DispatchTimer, CancelHandlerRunsAfterTheEventHandlerInProgress) {
    auto queue = DispatchQueue::create("order");
    auto timer = DispatchTimer::create(queue);
    Gate inHandler;
    Gate release;
    std::atomic<bool> handlerDone{false};
    EventCounter cancelled;
    bool handlerDoneAtCancel = false;
    timer->setEventHandler([&] {
        inHandler.open();
        release.waitFor();
        handlerDone = true;
    });
    timer->setCancelHandler([&] {
        handlerDoneAtCancel = handlerDone;
        cancelled.add();
    });
    // A zero delay makes the first firing due at once, so the handler reaches the gate without
    // waiting.
    timer->schedule(0ns);
    timer->resume();
    ASSERT_TRUE(inHandler.waitFor());
    timer->cancel();
    release.open();
    ASSERT_TRUE(cancelled.waitFor(1));
    EXPECT_TRUE(handlerDoneAtCancel);
}

// A timer suspended after a resume holds back its cancel handler until it is resumed again.
TEST(DispatchTimer, CancelWhileSuspendedAfterAResumeWaitsForTheResume) {
    CountedTimer t;
    t.timer->schedule(1h);
    t.timer->resume();
    t.timer->suspend();
    t.timer->cancel();
    flush(*t.queue);
    EXPECT_EQ(t.cancelled.count(), 0);
    t.timer->resume();
    EXPECT_TRUE(t.cancelled.waitFor(1));
}

// A timer that was never resumed runs its cancel handler on cancel alone, without a resume.
TEST(DispatchTimer, CancelOfANeverResumedTimerRunsItsCancelHandler) {
    CountedTimer t;
    t.timer->schedule(1ms);
    t.timer->cancel();
    EXPECT_TRUE(t.cancelled.waitFor(1));
    EXPECT_EQ(t.fired.count(), 0);
}

TEST(DispatchTimer, ScheduleMovesTheDeadlineEarlier) {
    CountedTimer t;
    t.timer->schedule(1h);
    t.timer->resume();
    // Rescheduling a running timer replaces the one-hour deadline with one a millisecond away.
    t.timer->schedule(1ms);
    EXPECT_TRUE(t.fired.waitFor(1));
}

// The deadline passes while the queue is busy, so the firing waits behind
// the block; rescheduling inside that block must win.
TEST(DispatchTimer, RescheduleOfADueTimerDoesNotFireTheOldDeadline) {
    // The 1 ms deadline passes while the block holds the queue; scheduling 1 h in the same block
    // must drop the firing that is already due.
    CountedTimer t;
    t.queue->sync([&] {
        t.timer->schedule(1ms);
        t.timer->resume();
        std::this_thread::sleep_for(30ms);
        t.timer->schedule(1h);
    });
    settle(*t.queue);
    EXPECT_EQ(t.fired.count(), 0);
}

TEST(DispatchTimer, HandlerCanRescheduleItsOwnTimer) {
    auto queue = DispatchQueue::create("again");
    auto timer = DispatchTimer::create(queue);
    EventCounter fired;
    std::weak_ptr<DispatchTimer> weak = timer;
    // The count check follows add, so runs 1 to 4 reschedule and run 5 does not, giving exactly
    // five firings.
    timer->setEventHandler([&fired, weak] {
        fired.add();
        if (auto self = weak.lock(); self && fired.count() < 5) {
            self->schedule(1ms);
        }
    });
    timer->schedule(1ms);
    timer->resume();
    ASSERT_TRUE(fired.waitFor(5));
    settle(*queue);
    EXPECT_EQ(fired.count(), 5);
    timer->cancel();
    flush(*queue);
}

// Owners keep timers in shared pointers and drop them, cancelled or not,
// while a wait is pending; the handlers must stop and nothing may be used
// after it is freed.
TEST(DispatchTimer, DroppingTheLastReferenceStopsTheTimer) {
    for (bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst ? "cancelled, then dropped" : "dropped while live");
        CountedTimer t;
        t.timer->schedule(1ms, 1ms);
        t.timer->resume();
        ASSERT_TRUE(t.fired.waitFor(2));
        // The last reference is dropped on the queue, with or without a cancel first. Either way
        // firings stop at once and the cancel handler runs exactly once.
        const int atDrop = t.queue->syncResult([&] {
            if (cancelFirst) {
                t.timer->cancel();
            }
            t.timer.reset();
            return t.fired.count();
        });
        settle(*t.queue);
        EXPECT_EQ(t.fired.count(), atDrop);
        EXPECT_EQ(t.cancelled.count(), 1);
    }
}

TEST(DispatchTimer, DispatchAfterRunsTheBlockOnTheQueueAfterTheDelay) {
    auto queue = DispatchQueue::create("after");
    EventCounter ran;
    std::atomic<bool> onQueue{false};
    const auto start = std::chrono::steady_clock::now();
    // dispatchAfter must run the block on the given queue and no sooner than 25 ms.
    dispatchAfter(25ms, queue, [&] {
        onQueue = queue->isCurrent();
        ran.add();
    });
    ASSERT_TRUE(ran.waitFor(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
    EXPECT_TRUE(onQueue);
}

} // namespace
} // namespace tarvo::dispatch
