/*
 * Holds one source's suspend count, cancellation flag and handlers; the owning source calls it
 * under its lock. postCancelHandlerIfDue queues the cancel handler at most once, after cancel(),
 * and only when no suspension still holds it back.
 */
#include "platform/dispatch/SourceLifecycle.h"

#include <cassert>

namespace tarvo::dispatch {

namespace {

// Handlers are shared so that a caller holding eventHandler() keeps a running handler alive after
// cancel() drops it; an empty function becomes null.
std::shared_ptr<SourceLifecycle::Handler> share(SourceLifecycle::Handler handler) {
    return handler ? std::make_shared<SourceLifecycle::Handler>(std::move(handler)) : nullptr;
}

} // namespace

void SourceLifecycle::setEventHandler(Handler handler) {
    if (!cancelled_) {
        eventHandler_ = share(std::move(handler));
    }
}

void SourceLifecycle::setCancelHandler(Handler handler) {
    if (!cancelTaken_) {
        cancelHandler_ = share(std::move(handler));
    }
}

bool SourceLifecycle::resume() {
    assert(suspendCount_ > 0 && "resume() without a matching suspend()");
    if (suspendCount_ == 0) {
        return false;
    }
    everResumed_ = true;
    return --suspendCount_ == 0;
}

void SourceLifecycle::suspend() {
    ++suspendCount_;
}

bool SourceLifecycle::cancel() {
    if (cancelled_) {
        return false;
    }
    cancelled_ = true;
    eventHandler_.reset();
    return true;
}

void SourceLifecycle::postCancelHandlerIfDue(DispatchQueue& queue) {
    if (!cancelled_ || cancelTaken_) {
        return;
    }
    // Example: a timer cancelled at its initial count of 1, never resumed, is not held; a
    // readiness source in that state waits for resume() or abandon().
    const bool held =
        suspendCount_ > 0 && !abandoned_ && (hold_ == CancelHold::AnySuspension || everResumed_);
    if (held) {
        return;
    }
    cancelTaken_ = true;
    queue.async([handler = std::move(cancelHandler_)] {
        if (handler) {
            (*handler)();
        }
    });
}

} // namespace tarvo::dispatch
