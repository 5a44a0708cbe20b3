/*
 * Runs one packet timer per direction and handles expired packets. Each PacketTimer holds a
 * deadline, the moment the current packet expires, and firesAt, the moment its timer is scheduled.
 * A later deadline never reschedules the timer; when it fires early, timerFired re-arms it for the
 * remainder, and cancelling only clears the deadline. On expiry, doTimeout pauses that direction
 * and asks the delegate, on the delegate's queue, for an extension. The answer comes back on the
 * socket queue and applies only if the same packet is still current. doTimeoutWithExtension then
 * closes the socket or extends the timeout and resumes. suspendSource and resumeSource keep a flag
 * per source so that calls to the source stay paired.
 */
#include "net/GCDAsyncSocket.h"

namespace tarvo::net {

void GCDAsyncSocket::setupTimerWithTimeout(Direction direction, double timeout) {
    PacketTimer& entry = packetTimer(direction);
    // A negative timeout means none: the deadline is cleared, and any pending fire finds nothing
    // to do.
    if (timeout < 0.0) {
        entry.deadline.reset();
        return;
    }
    const auto delay = std::chrono::duration_cast<PacketTimer::Clock::duration>(
        std::chrono::duration<double>(timeout));
    const auto now = PacketTimer::Clock::now();
    // The deadline is clamped to the clock's maximum instead of overflowing when the delay reaches
    // past it.
    const auto deadline = delay >= PacketTimer::Clock::time_point::max() - now
                              ? PacketTimer::Clock::time_point::max()
                              : now + delay;
    entry.deadline = deadline;
    if (entry.firesAt && *entry.firesAt <= deadline) {
        return; // It fires first and re-arms for the rest.
    }
    entry.firesAt = deadline;
    // The first use creates the timer through makeTimer; later uses reschedule the existing one
    // for the new delay.
    if (!entry.timer) {
        entry.timer =
            makeTimer(timeout, [direction](GCDAsyncSocket& self) { self.timerFired(direction); });
    } else {
        entry.timer->schedule(std::chrono::duration_cast<std::chrono::nanoseconds>(delay));
    }
}

void GCDAsyncSocket::cancelTimer(Direction direction) {
    // The timer stays scheduled; timerFired ignores it because there is no deadline.
    packetTimer(direction).deadline.reset();
}

void GCDAsyncSocket::releaseTimers() {
    // Unlike cancelTimer, this stops the underlying timers and resets both entries to their empty
    // state.
    for (PacketTimer* entry : {&readTimer_, &writeTimer_}) {
        if (entry->timer) {
            entry->timer->cancel();
        }
        *entry = PacketTimer{};
    }
}

void GCDAsyncSocket::timerFired(Direction direction) {
    PacketTimer& entry = packetTimer(direction);
    // The timer has just fired, so nothing is scheduled until it is re-armed below.
    entry.firesAt.reset();
    if (!entry.deadline) {
        return;
    }
    const auto now = PacketTimer::Clock::now();
    // The timer fired early because the deadline moved later. For example, with a fire at t=5 and
    // a deadline now at t=12, the timer is re-armed for the remaining 7 seconds.
    if (now < *entry.deadline) {
        entry.firesAt = entry.deadline;
        entry.timer->schedule(
            std::chrono::duration_cast<std::chrono::nanoseconds>(*entry.deadline - now));
        return;
    }
    entry.deadline.reset();
    doTimeout(direction);
}

// The current packet's time-out ran out: pause that direction and ask the
// delegate whether to extend it, on its queue; the answer comes back here.
void GCDAsyncSocket::doTimeout(Direction direction) {
    const bool reading = direction == Direction::Read;
    // The packet is kept as an untyped shared pointer only to check later that the same packet is
    // still current.
    std::shared_ptr<void> packet;
    long tag = 0;
    double elapsed = 0;
    std::size_t bytesDone = 0;
    if (reading && currentRead_) {
        packet = currentRead_;
        tag = currentRead_->tag;
        // The packet's timeout grows with each extension, so the reported elapsed time includes
        // earlier extensions.
        elapsed = currentRead_->timeout;
        bytesDone = currentRead_->bytesDone;
    } else if (!reading && currentWrite_) {
        packet = currentWrite_;
        tag = currentWrite_->tag;
        elapsed = currentWrite_->timeout;
        bytesDone = currentWrite_->bytesDone;
    } else {
        return;
    }
    // Pausing stops doReadData or doWriteData from moving the packet while the delegate decides.
    flags_ |= reading ? kReadsPaused : kWritesPaused;
    // With no delegate to ask, an extension of zero closes the socket at once.
    if (!delegateQueue_ || delegate_.expired()) {
        doTimeoutWithExtension(direction, 0);
        return;
    }
    delegateQueue_->async([self = shared_from_this(), weakDelegate = delegate_, direction, packet,
                           tag, elapsed, bytesDone] {
        double extension = 0;
        // If the delegate is gone by the time this runs, the extension stays 0, which times out.
        if (auto delegate = weakDelegate.lock()) {
            extension =
                direction == Direction::Read
                    ? delegate->socketShouldTimeoutReadWithTag(self, tag, elapsed, bytesDone)
                    : delegate->socketShouldTimeoutWriteWithTag(self, tag, elapsed, bytesDone);
        }
        self->socketQueue_->async([self, direction, packet, extension] {
            const std::shared_ptr<void> current = direction == Direction::Read
                                                      ? std::shared_ptr<void>(self->currentRead_)
                                                      : std::shared_ptr<void>(self->currentWrite_);
            // The packet may have finished or been replaced while the delegate was asked; an
            // answer about an old packet is dropped.
            if (current && current == packet) {
                self->doTimeoutWithExtension(direction, extension);
            }
        });
    });
}

void GCDAsyncSocket::doTimeoutWithExtension(Direction direction, double extension) {
    const bool reading = direction == Direction::Read;
    double* timeout = reading ? (currentRead_ ? &currentRead_->timeout : nullptr)
                              : (currentWrite_ ? &currentWrite_->timeout : nullptr);
    if (timeout == nullptr) {
        return;
    }
    // A zero or negative extension ends the socket with that direction's timeout error.
    if (extension <= 0.0) {
        closeWithError(reading ? readTimeoutError() : writeTimeoutError());
        return;
    }
    *timeout += extension;
    // The old deadline has passed, so the new timer covers only the extension, while the packet's
    // timeout accumulates the total.
    setupTimerWithTimeout(direction, extension);
    if (reading) {
        flags_ &= ~kReadsPaused;
        doReadData();
    } else {
        flags_ &= ~kWritesPaused;
        doWriteData();
    }
}

void GCDAsyncSocket::suspendSource(Direction direction) {
    const bool reading = direction == Direction::Read;
    const std::uint32_t suspended = reading ? kReadSourceSuspended : kWriteSourceSuspended;
    auto& source = reading ? readSource_ : writeSource_;
    // A source is suspended only when its flag is clear, and resumed only when it is set, so each
    // suspend is matched by exactly one resume.
    if ((flags_ & suspended) == 0 && source) {
        source->suspend();
        flags_ |= suspended;
    }
}

void GCDAsyncSocket::resumeSource(Direction direction) {
    const bool reading = direction == Direction::Read;
    const std::uint32_t suspended = reading ? kReadSourceSuspended : kWriteSourceSuspended;
    auto& source = reading ? readSource_ : writeSource_;
    if ((flags_ & suspended) != 0 && source) {
        source->resume();
        flags_ &= ~suspended;
    }
}

} // namespace tarvo::net
