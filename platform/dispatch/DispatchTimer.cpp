#include "platform/dispatch/DispatchTimer.h"

#include <cstdint>
#include <mutex>
#include <optional>

#include <asio/steady_timer.hpp>

#include "platform/dispatch/PoolAwareWait.h"
#include "platform/dispatch/SourceLifecycle.h"
#include "platform/dispatch/WorkerPool.h"

namespace tarvo::dispatch {

using Clock = std::chrono::steady_clock;

// `generation` names the current arming of the timer: schedule, suspend,
// resume, cancel and each re-arm after a repeat bump it, and an expiry or a
// queued firing of an older generation does nothing. So a deadline that was
// moved, or a firing that was overtaken by a suspend, never runs the handler.
struct DispatchTimer::State : std::enable_shared_from_this<State> {
    explicit State(std::shared_ptr<DispatchQueue> target)
        : queue(std::move(target)), timer(WorkerPool::shared().context()) {}

    const std::shared_ptr<DispatchQueue> queue;
    std::mutex mutex;
    asio::steady_timer timer;
    SourceLifecycle life{SourceLifecycle::CancelHold::SuspensionAfterFirstResume};
    std::optional<Clock::time_point> deadline;
    std::chrono::nanoseconds interval{0};
    std::uint64_t generation = 0;

    // Starts a new generation and, when the timer is live and has a
    // deadline, waits for it (at once when it has passed).
    void rearmLocked() {
        ++generation;
        timer.cancel();
        if (!life.live() || !deadline) {
            return;
        }
        timer.expires_at(*deadline);
        timer.async_wait([self = shared_from_this(), armed = generation](asio::error_code ec) {
            if (!ec) {
                self->expired(armed);
            }
        });
    }

    void expired(std::uint64_t armed) {
        std::lock_guard lock(mutex);
        if (armed == generation && life.live()) {
            queue->async([self = shared_from_this(), armed] { self->fire(armed); });
        }
    }

    // Runs on the target queue.
    void fire(std::uint64_t armed) {
        std::shared_ptr<SourceLifecycle::Handler> handler;
        {
            std::lock_guard lock(mutex);
            if (armed != generation || !life.live() || !deadline) {
                return;
            }
            if (interval.count() > 0) {
                // Missed periods are not made up: the next firing is the
                // first period boundary still ahead.
                const auto now = Clock::now();
                do {
                    *deadline += interval;
                } while (*deadline <= now);
            } else {
                deadline.reset();
            }
            handler = life.eventHandler();
        }
        if (handler) {
            (*handler)();
        }
        std::lock_guard lock(mutex);
        // Unless the handler (or another thread) re-armed or stopped the
        // timer meanwhile, a repeating timer waits for its next period.
        if (armed == generation && deadline) {
            rearmLocked();
        }
    }

    void cancelLocked() {
        if (life.cancel()) {
            rearmLocked();
        }
        life.postCancelHandlerIfDue(*queue);
    }
};

std::shared_ptr<DispatchTimer> DispatchTimer::create(std::shared_ptr<DispatchQueue> queue) {
    if (!queue) {
        return nullptr;
    }
    return std::shared_ptr<DispatchTimer>(new DispatchTimer(std::move(queue)));
}

DispatchTimer::DispatchTimer(std::shared_ptr<DispatchQueue> queue)
    : state_(std::make_shared<State>(std::move(queue))) {
}

DispatchTimer::~DispatchTimer() {
    std::lock_guard lock(state_->mutex);
    state_->life.abandon();
    state_->cancelLocked();
}

void DispatchTimer::setEventHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->life.setEventHandler(std::move(handler));
}

void DispatchTimer::setCancelHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->life.setCancelHandler(std::move(handler));
}

void DispatchTimer::schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval) {
    std::lock_guard lock(state_->mutex);
    if (state_->life.isCancelled()) {
        return;
    }
    state_->deadline = deadlineAfter(std::max(delay, std::chrono::nanoseconds::zero()));
    state_->interval = std::max(interval, std::chrono::nanoseconds::zero());
    state_->rearmLocked();
}

void DispatchTimer::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->life.resume()) {
        state_->rearmLocked();
    }
    state_->life.postCancelHandlerIfDue(*state_->queue);
}

void DispatchTimer::suspend() {
    std::lock_guard lock(state_->mutex);
    state_->life.suspend();
    state_->rearmLocked();
}

void DispatchTimer::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->cancelLocked();
}

bool DispatchTimer::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->life.isCancelled();
}

void dispatchAfter(std::chrono::nanoseconds delay, std::shared_ptr<DispatchQueue> queue,
                   DispatchQueue::Block block) {
    auto timer = std::make_shared<asio::steady_timer>(WorkerPool::shared().context());
    timer->expires_at(deadlineAfter(std::max(delay, std::chrono::nanoseconds::zero())));
    timer->async_wait([timer, queue = std::move(queue), block = std::move(block)](
                          asio::error_code) mutable { queue->async(std::move(block)); });
}

} // namespace tarvo::dispatch
