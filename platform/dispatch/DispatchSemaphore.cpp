/*
 * Implements a counting semaphore over a mutex and condition variable: signal() raises the count
 * and wakes one waiter, while wait() and waitFor() both go through waitUntil(), which waits via
 * waitOnWorkerSafely so a blocked worker thread hands its queues to another pool thread.
 */
#include "platform/dispatch/DispatchSemaphore.h"

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/PoolAwareWait.h"

namespace tarvo::dispatch {

struct DispatchSemaphore::State {
    std::mutex mutex;
    std::condition_variable available;
    long value = 0;

    bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(mutex);
        if (!waitOnWorkerSafely(
                lock, available, [this] { return value > 0; }, deadline)) {
            return false;
        }
        // Taken under the same lock as the check, so one signal admits only one waiter.
        --value;
        return true;
    }
};

DispatchSemaphore::DispatchSemaphore(long initialValue) : state_(std::make_unique<State>()) {
    state_->value = initialValue;
}

DispatchSemaphore::~DispatchSemaphore() = default;

void DispatchSemaphore::signal() {
    std::lock_guard lock(state_->mutex);
    ++state_->value;
    state_->available.notify_one();
}

void DispatchSemaphore::wait() {
    state_->waitUntil(std::nullopt);
}

bool DispatchSemaphore::waitFor(std::chrono::nanoseconds timeout) {
    // deadlineAfter saturates, so a huge timeout waits as long as wait() does.
    return state_->waitUntil(deadlineAfter(timeout));
}

} // namespace tarvo::dispatch
