#pragma once

#include <chrono>
#include <memory>

namespace tarvo::dispatch {

// A counting semaphore. wait() blocks while the count is zero; as with
// DispatchGroup, a wait on a worker thread never starves the pool.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long initialValue);
    ~DispatchSemaphore();
    DispatchSemaphore(const DispatchSemaphore&) = delete;
    DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

    void signal();
    void wait();
    // False when the time ran out before a signal.
    bool waitFor(std::chrono::nanoseconds timeout);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarvo::dispatch
