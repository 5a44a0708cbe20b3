#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/dispatch/WorkerPool.h"

namespace tarvo::dispatch {

// Waits on `cv` (with `lock` held) until `ready()` holds or `deadline`
// passes; returns whether it became ready. A wait that really blocks on a
// worker thread tells the pool, which serves its queues with another thread
// meanwhile.
template <typename Ready>
bool waitOnWorkerSafely(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        Ready ready,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (ready()) {
        return true;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
        return false;
    }
    WorkerPool& pool = WorkerPool::shared();
    pool.willBlock();
    bool result = true;
    if (deadline) {
        result = cv.wait_until(lock, *deadline, ready);
    } else {
        cv.wait(lock, ready);
    }
    pool.didUnblock();
    return result;
}

// The deadline `timeout` from now, saturated so that huge time-outs work.
inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    return timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout;
}

} // namespace tarvo::dispatch
