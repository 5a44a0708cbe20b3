/*
 * Keeps the group's counter, its epoch of drops to zero and its pending notify() blocks in one
 * mutex-guarded State held by shared_ptr. Blocks submitted through async therefore still reach
 * leave() after the group is gone. Reaching zero wakes all waiters and hands the pending
 * notifications to their queues.
 */
#include "platform/dispatch/DispatchGroup.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/PoolAwareWait.h"

namespace tarvo::dispatch {

// `emptied` counts the times the count fell to zero, so that a waiter wakes
// for a drop to zero even when new work entered before it got the lock.
struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable zero;
    long count = 0;
    unsigned long emptied = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, DispatchQueue::Block>> notifications;

    void leave() {
        decltype(notifications) due;
        {
            std::lock_guard lock(mutex);
            assert(count > 0 && "DispatchGroup::leave() without a matching enter()");
            // In builds where assert is disabled, an unmatched leave() is ignored rather than
            // driving the count negative.
            if (count == 0) {
                return;
            }
            if (--count > 0) {
                return;
            }
            ++emptied;
            // Taken under the lock but submitted after it is released, so queue->async never runs
            // while this mutex is held.
            due.swap(notifications);
            zero.notify_all();
        }
        for (auto& [queue, block] : due) {
            queue->async(std::move(block));
        }
    }

    bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(mutex);
        // A wake-up counts if any drop to zero happened since this snapshot, even if count rose
        // again.
        const unsigned long start = emptied;
        return waitOnWorkerSafely(
            lock, zero, [&] { return count == 0 || emptied != start; }, deadline);
    }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {
}

DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    state_->leave();
}

void DispatchGroup::async(DispatchQueue& queue, DispatchQueue::Block block) {
    enter();
    queue.async([state = state_, block = std::move(block)] {
        block();
        state->leave();
    });
}

void DispatchGroup::wait() {
    state_->waitUntil(std::nullopt);
}

bool DispatchGroup::waitFor(std::chrono::nanoseconds timeout) {
    return state_->waitUntil(deadlineAfter(timeout));
}

void DispatchGroup::notify(DispatchQueue& queue, DispatchQueue::Block block) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            // shared_from_this() requires the queue to be owned by a shared_ptr, and it keeps the
            // queue alive until the notification is posted.
            state_->notifications.emplace_back(queue.shared_from_this(), std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

} // namespace tarvo::dispatch
