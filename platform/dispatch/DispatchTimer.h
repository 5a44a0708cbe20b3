#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::dispatch {

// A timer source whose handler runs on a queue. It is created suspended:
// set the handlers, schedule(), then resume(). A one-shot timer (no
// interval) fires once; a repeating one fires every interval after the
// first deadline until cancelled.
//
// Thread safety: every operation may be called from any thread; handlers
// run on the target queue, never two at once.
//
// Dropping the last reference cancels the timer: the event handler does not
// run again and the cancel handler runs (even while suspended).
class DispatchTimer : public std::enable_shared_from_this<DispatchTimer> {
public:
    using Handler = std::function<void()>;

    // Null when `queue` is null.
    static std::shared_ptr<DispatchTimer> create(std::shared_ptr<DispatchQueue> queue);
    ~DispatchTimer();

    void setEventHandler(Handler handler);
    // Runs once, on the queue, after cancel(); never before a resume() that
    // followed a suspend() when the timer was resumed at least once. (A
    // timer cancelled before its first resume() runs it at once.)
    void setCancelHandler(Handler handler);

    // Sets (or moves) the deadline to now + `delay`; `interval` zero means
    // one-shot. A timer already due is rescheduled, not fired twice.
    void schedule(std::chrono::nanoseconds delay,
                  std::chrono::nanoseconds interval = std::chrono::nanoseconds::zero());

    // Suspension is counted: as many resume() calls as suspend() calls (plus
    // the initial one) make the timer live. While suspended, a deadline that
    // passes fires once on the next resume.
    void resume();
    void suspend();

    // Stops the timer for good; the event handler does not run again once
    // cancel() returns on the target queue (a run in progress finishes).
    // The cancel handler runs exactly once.
    void cancel();
    bool isCancelled() const;

private:
    struct State;
    explicit DispatchTimer(std::shared_ptr<DispatchQueue> queue);
    std::shared_ptr<State> state_;
};

// Runs `block` on `queue` after `delay`.
void dispatchAfter(std::chrono::nanoseconds delay, std::shared_ptr<DispatchQueue> queue,
                   DispatchQueue::Block block);

} // namespace tarvo::dispatch
