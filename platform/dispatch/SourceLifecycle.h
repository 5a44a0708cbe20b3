#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::dispatch {

// The suspension count, cancellation and handlers that timers and readiness
// sources share. Not thread-safe: the owning source calls it under its lock.
class SourceLifecycle {
public:
    using Handler = std::function<void()>;

    // Which suspensions hold back the cancel handler: any (readiness
    // sources), or only those after the first resume() (timers).
    enum class CancelHold { AnySuspension, SuspensionAfterFirstResume };

    explicit SourceLifecycle(CancelHold hold) : hold_(hold) {}

    bool live() const { return !cancelled_ && suspendCount_ == 0; }
    bool isCancelled() const { return cancelled_; }

    void setEventHandler(Handler handler);
    void setCancelHandler(Handler handler);
    // The handler to run for one event; null when none is set or cancelled.
    std::shared_ptr<Handler> eventHandler() const { return eventHandler_; }

    // True when this call made the source live.
    bool resume();
    void suspend();

    // True on the first call only. Drops the event handler (a run in
    // progress keeps its own reference).
    bool cancel();

    // The owner is gone: suspension no longer holds back the cancel handler.
    void abandon() { abandoned_ = true; }

    // Submits the cancel handler to `queue` once it is due; only once.
    void postCancelHandlerIfDue(DispatchQueue& queue);

private:
    CancelHold hold_;
    int suspendCount_ = 1;
    bool everResumed_ = false;
    bool cancelled_ = false;
    bool cancelTaken_ = false;
    bool abandoned_ = false;
    std::shared_ptr<Handler> eventHandler_;
    std::shared_ptr<Handler> cancelHandler_;
};

} // namespace tarvo::dispatch
