#pragma once

#include <cstddef>

#include "platform/dispatch/InlineBlock.h"

namespace asio {
class io_context;
}

namespace tarvo::dispatch {

// The process-wide reactor and its worker threads. Serial queues drain on
// these threads; timers and readiness sources wait in the reactor. An idle
// process blocks in the reactor and uses no CPU.
//
// The pool starts max(2, cores) threads on first use, or as many as the
// environment variable TARVO_DISPATCH_THREADS says (1 to 256; for tests).
// Workers block every asynchronous signal, so that signals reach the thread
// that waits for them and SIGPIPE becomes an EPIPE error. The pool is never
// destroyed; it is safe to exit while workers run or block.
class WorkerPool {
public:
    static WorkerPool& shared();

    asio::io_context& context();

    // Runs `work` on some worker thread. Work posted from a worker runs on
    // that same worker once its current handler returns, unless it blocks.
    void post(InlineBlock work);

    // Runs `work` on some worker thread after the work already waiting for
    // the pool's threads: for a queue that yields its worker to others.
    void postBehindWaiting(InlineBlock work);

    // Called around a blocking wait on a worker thread: while a worker is
    // blocked, another thread serves the pool, so work that the wait depends
    // on always finds a thread (up to a generous cap).
    void willBlock();
    void didUnblock();

    // True when the calling thread is one of the pool's workers.
    static bool onWorkerThread();

    // The threads serving the pool now: the base count plus one per blocked
    // worker (a thread that is no longer needed leaves after its handler).
    std::size_t threadCount() const;

private:
    WorkerPool();
    ~WorkerPool();
    struct State;
    State* state_;
};

} // namespace tarvo::dispatch
