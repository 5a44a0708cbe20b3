#include "platform/dispatch/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace tarvo::dispatch {

namespace {

thread_local bool tlOnWorker = false;

// Work posted by a worker while it runs a handler. The worker runs it itself
// once the handler returns, instead of waking another thread for it: a chain
// of queue hops then costs no thread switch. A wait that blocks hands it to
// the other threads first.
thread_local std::deque<InlineBlock> tlLocalWork;

// Local work items one worker runs in a row before it hands the rest to the
// shared queue, so that readiness events and other queues are served too.
constexpr int kLocalBatch = 64;

// Threads added while workers block; a wait beyond this many is served by
// the threads already there.
constexpr std::size_t kMaxExtraThreads = 64;

std::size_t baseThreadCount() {
    // The override exists so that tests can prove the pool never starves even
    // with a single thread.
    if (const char* text = std::getenv("TARVO_DISPATCH_THREADS")) {
        const long value = std::strtol(text, nullptr, 10);
        if (value >= 1 && value <= 256) {
            return static_cast<std::size_t>(value);
        }
    }
    // One worker per two cores. The work is mostly short handlers on serial
    // queues that hand each other the next step; a second worker beside
    // the first on a small machine mostly moves that work between threads
    // (a wake-up, a lock handed over, cold caches) rather than doing more
    // of it, and competes with the clients on the same cores. A worker that
    // blocks still brings in another one.
    return std::max<std::size_t>(1, std::thread::hardware_concurrency() / 2);
}

// Workers take no asynchronous signals: those belong to the thread that
// waits for them (the daemon's run loop), and a blocked SIGPIPE turns a write
// to a closed peer into an EPIPE error instead of ending the process.
sigset_t workerSignalMask() {
    sigset_t mask;
    sigfillset(&mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
        sigdelset(&mask, sig);
    }
    return mask;
}

} // namespace

// Counts under `mutex`: `running` threads serve the context (blocked ones
// included), `parked` ones wait on `parkCv` until a blocking wait needs them.
// The pool wants `base` threads plus one per blocked worker, up to the cap; a
// surplus thread parks once it has finished its current handler.
struct WorkerPool::State {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    const std::size_t base = baseThreadCount();

    mutable std::mutex mutex;
    std::condition_variable parkCv;
    // Changed only under `mutex`; atomic so that a worker can see without
    // the lock that it is not surplus, which is nearly always the case.
    std::atomic<std::size_t> running = 0;
    std::size_t parked = 0;
    std::atomic<std::size_t> blocked = 0;
    std::size_t wakeTokens = 0;

    std::size_t wanted() const { return base + std::min(blocked.load(), kMaxExtraThreads); }

    bool spawn() {
        const sigset_t mask = workerSignalMask();
        sigset_t previous;
        pthread_sigmask(SIG_SETMASK, &mask, &previous);
        bool started = true;
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return started;
    }

    void serve() {
        tlOnWorker = true;
        pthread_setname_np(pthread_self(), "tarvo-worker");
        for (;;) {
            parkWhileSurplus();
            context.run_one();
            runLocalWork();
        }
    }

    void runLocalWork() {
        for (int run = 0; run < kLocalBatch && !tlLocalWork.empty(); ++run) {
            InlineBlock work = std::move(tlLocalWork.front());
            tlLocalWork.pop_front();
            work();
        }
        flushLocalWork();
    }

    void flushLocalWork() {
        while (!tlLocalWork.empty()) {
            asio::post(context, std::move(tlLocalWork.front()));
            tlLocalWork.pop_front();
        }
    }

    void parkWhileSurplus() {
        // A stale answer only delays parking to the next handler, or takes
        // the lock for nothing.
        if (running.load(std::memory_order_relaxed) <= wanted()) {
            return;
        }
        std::unique_lock lock(mutex);
        while (running > wanted()) {
            --running;
            ++parked;
            parkCv.wait(lock, [this] { return wakeTokens > 0; });
            // Whoever handed out the token has already counted this thread
            // as running again.
            --wakeTokens;
        }
    }

    void addThreadIfNeeded() {
        if (running >= wanted()) {
            return;
        }
        if (parked > 0) {
            --parked;
            ++running;
            ++wakeTokens;
            parkCv.notify_one();
        } else if (spawn()) {
            ++running;
        }
    }
};

WorkerPool& WorkerPool::shared() {
    // Deliberately never destroyed: workers may still run or block while the
    // process exits, and they must never see a destroyed context.
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool() : state_(new State) {
    std::lock_guard lock(state_->mutex);
    for (std::size_t i = 0; i < state_->base; ++i) {
        if (state_->spawn()) {
            ++state_->running;
        }
    }
    if (state_->running == 0) {
        std::fputs("WorkerPool: cannot start any worker thread\n", stderr);
        std::abort();
    }
}

WorkerPool::~WorkerPool() {
    delete state_;
}

asio::io_context& WorkerPool::context() {
    return state_->context;
}

void WorkerPool::post(InlineBlock work) {
    if (tlOnWorker) {
        tlLocalWork.push_back(std::move(work));
        return;
    }
    asio::post(state_->context, std::move(work));
}

void WorkerPool::willBlock() {
    if (!tlOnWorker) {
        return;
    }
    state_->flushLocalWork();
    std::lock_guard lock(state_->mutex);
    ++state_->blocked;
    state_->addThreadIfNeeded();
}

void WorkerPool::didUnblock() {
    if (!tlOnWorker) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    if (state_->blocked > 0) {
        --state_->blocked;
    }
    if (state_->running > state_->wanted()) {
        // Wakes an idle thread, which then finds itself surplus and parks.
        asio::post(state_->context, [] {});
    }
}

void WorkerPool::postBehindWaiting(InlineBlock work) {
    asio::post(state_->context, std::move(work));
}

bool WorkerPool::onWorkerThread() {
    return tlOnWorker;
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

} // namespace tarvo::dispatch
