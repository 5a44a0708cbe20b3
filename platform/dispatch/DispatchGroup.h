#pragma once

#include <chrono>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::dispatch {

// A count of outstanding work items; waiters wake when it drops to zero.
class DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    void leave();

    // Submits `block` to `queue` as one work item of this group.
    void async(DispatchQueue& queue, DispatchQueue::Block block);

    // Blocks until the count is zero. When called on a worker thread, the pool
    // adds a thread for as long as the wait lasts, so that the work being
    // waited for can never starve.
    void wait();

    // As wait(), for at most `timeout`; false when the time ran out.
    bool waitFor(std::chrono::nanoseconds timeout);

    // Submits `block` to `queue` once the count is zero (at once when it is).
    void notify(DispatchQueue& queue, DispatchQueue::Block block);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tarvo::dispatch
