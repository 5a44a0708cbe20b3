// Each of these tests runs in its own process (CTest runs one test per
// process) and passes only if that process then ends cleanly: no crash and,
// under the sanitizers, no report.

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/DispatchTimer.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace tarvo::dispatch {
namespace {

using namespace std::chrono_literals;

// Uses a queue from a static destructor, as a log flush at exit does: that
// runs after the main thread's thread-locals are gone.
struct ExitTimeUser {
    std::shared_ptr<DispatchQueue> queue;
    ExitTimeUser() = default;
    ExitTimeUser(const ExitTimeUser&) = delete;
    ExitTimeUser& operator=(const ExitTimeUser&) = delete;
    ~ExitTimeUser() {
        if (!queue) {
            return;
        }
        bool current = false;
        queue->async([] {});
        queue->sync([&] { current = queue->isCurrent(); });
        if (!current || queue->isCurrent()) {
            std::fputs("queue state wrong at exit\n", stderr);
            std::abort();
        }
    }
} exitTimeUser;

TEST(ProcessExit, QueuesWorkFromStaticDestructors) {
    exitTimeUser.queue = DispatchQueue::create("exit");
    exitTimeUser.queue->sync([] {});
    EXPECT_FALSE(exitTimeUser.queue->isCurrent());
}

TEST(ProcessExit, EndsWhileWorkersBlockAndTimersRun) {
    // Never signalled; deliberately leaked like the pool itself.
    static auto* never = new DispatchSemaphore(0);
    auto blocked = DispatchQueue::create("blocked");
    test::EventCounter started;
    for (int i = 0; i < 3; ++i) {
        blocked->async([&started] {
            started.add();
            never->wait();
        });
        blocked = DispatchQueue::create("blocked");
    }
    auto ticking = DispatchQueue::create("ticking");
    static std::shared_ptr<DispatchTimer> timer = DispatchTimer::create(ticking);
    timer->setEventHandler([] {});
    timer->schedule(0ns, 1ms);
    timer->resume();
    ASSERT_TRUE(started.waitFor(3));
}

} // namespace
} // namespace tarvo::dispatch
