#pragma once

#include <cstddef>
#include <functional>

namespace asio {
class io_context;
}

namespace tarvo::dispatch {

// The process-wide reactor and its worker threads. Serial queues drain on
// these threads; timers and readiness sources wait in the reactor. An idle
// process blocks in the reactor and uses no CPU.
class WorkerPool {
public:
    static WorkerPool& shared();

    asio::io_context& context();

    // Runs `work` on some worker thread.
    void post(std::function<void()> work);

    // Called around a blocking wait on a worker thread: while a worker is
    // blocked, another thread serves the pool, so work that the wait depends
    // on always finds a thread (up to a generous cap).
    void willBlock();
    void didUnblock();

    // True when the calling thread is one of the pool's workers.
    static bool onWorkerThread();

    std::size_t threadCount() const;

private:
    WorkerPool();
    ~WorkerPool();
    struct State;
    State* state_;
};

} // namespace tarvo::dispatch
