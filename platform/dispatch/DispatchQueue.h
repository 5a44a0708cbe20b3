#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/dispatch/InlineBlock.h"

namespace tarvo::dispatch {

// A serial queue: blocks submitted to it run one at a time, in the order of
// submission, on the worker threads of the process-wide WorkerPool.
//
// Thread safety: every operation may be called from any thread.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Block = InlineBlock;

    static std::shared_ptr<DispatchQueue> create(std::string label);
    ~DispatchQueue();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;

    // Queues `block` and returns at once. The queue stays alive until every
    // queued block has run.
    void async(Block block);

    // Runs `block` at once on the calling thread when the queue is idle
    // (nothing queued, nothing running) and the caller is not on it, and
    // returns after it; otherwise queues it as async() does. To the queue's
    // other blocks both look alike: a block queued by async() may start on
    // another thread at any moment, this one merely starts before the call
    // returns. For hand-offs that usually find the other queue idle.
    void asyncOrRunNow(Block block);

    // Runs `block` on the calling thread once every block queued before it has
    // run and while no other block of this queue runs; returns after it. When
    // the caller already runs on this queue, `block` runs inline at once;
    // that includes a queue further out in a chain of nested sync() calls, so
    // sync from A onto B and back onto A runs inline (the thread holds A).
    // Waiting here never ties up a worker thread of the pool: the queue is
    // handed to the waiting thread when its turn comes.
    void sync(const Block& block);

    // sync() returning the block's value.
    template <typename F> auto syncResult(F&& f) -> decltype(f()) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            sync(std::forward<F>(f));
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // True when the calling thread is running a block of this queue (also
    // inside a sync() block, or a block of a queue that another queue's
    // sync() was called from, as far as that sync nests).
    bool isCurrent() const;

    // The queue whose block the calling thread is running, or null.
    static DispatchQueue* current();

private:
    struct State;
    explicit DispatchQueue(std::string label);
    void runOwned(const Block& block);
    std::shared_ptr<State> state_;
    friend class DispatchQueueAccess;
};

} // namespace tarvo::dispatch
