#include "platform/dispatch/DispatchSource.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "platform/dispatch/DescriptorProbe.h"
#include "platform/dispatch/ReactorDescriptor.h"
#include "platform/dispatch/SourceLifecycle.h"
#include "platform/dispatch/WorkerPool.h"

namespace tarvo::dispatch {

// The reactor watches a private duplicate of the caller's descriptor: the
// reactor can then register a read and a write source on the same descriptor
// (it refuses one descriptor number twice), and it never closes the caller's
// descriptor. The duplicate is taken out of the reactor and closed when the
// source is cancelled, before the cancel handler runs.
//
// At most one readiness wait is outstanding (`waiting`) and at most one
// firing is queued or running (`firing`); the next wait starts only after the
// handler returned, which gives level-triggered behaviour without a busy loop.
struct DispatchSource::State : std::enable_shared_from_this<State> {
    State(int descriptor, Kind sourceKind, std::shared_ptr<DispatchQueue> target, int duplicate,
          Data dataMode)
        : fd(descriptor), kind(sourceKind), measured(dataMode == Data::Measured),
          queue(std::move(target)), probe(DescriptorProbe::forDescriptor(descriptor)),
          watched(WorkerPool::shared().context(), duplicate, &State::completed, this) {}

    const int fd;
    const Kind kind;
    const bool measured;
    const std::shared_ptr<DispatchQueue> queue;
    const DescriptorProbe probe;
    std::mutex mutex;
    ReactorDescriptor watched;
    SourceLifecycle life{SourceLifecycle::CancelHold::AnySuspension};
    bool waiting = false;
    bool firing = false;
    // Set by the event handler through markDrained(); read once it returned.
    bool drained = false;
    std::atomic<std::size_t> data{0};

    // A wait right after a handler that drained the descriptor needs no
    // look at the kernel: anything that arrives later is reported anew.
    void armLocked(ReactorDescriptor::Start start = ReactorDescriptor::Start::Level) {
        if (waiting || firing || !life.live() || !life.eventHandler() || !watched.isOpen()) {
            return;
        }
        waiting = true;
        watched.startWait(kind == Kind::Read ? ReactorDescriptor::Direction::Read
                                             : ReactorDescriptor::Direction::Write,
                          start, shared_from_this());
    }

    static void completed(void* context, bool aborted) {
        static_cast<State*>(context)->ready(aborted);
    }

    // Any completion but an abort means "ready": errors and hang-ups are for
    // the handler to find when it reads or writes, as with a poll.
    void ready(bool aborted) {
        {
            std::lock_guard lock(mutex);
            waiting = false;
            if (aborted || !life.live()) {
                armLocked();
                return;
            }
            firing = true;
        }
        // The queue is usually idle when its descriptor turns ready: the
        // handler then runs right here instead of on another turn of the
        // pool. `firing` keeps the wait from being started again meanwhile.
        queue->asyncOrRunNow([self = shared_from_this()] { self->fire(); });
    }

    // Runs on the target queue. A source suspended or cancelled since the
    // wait completed does not run its handler.
    void fire() {
        std::shared_ptr<SourceLifecycle::Handler> handler;
        {
            std::lock_guard lock(mutex);
            if (life.live()) {
                handler = life.eventHandler();
            }
            if (!handler) {
                firing = false;
                return;
            }
            drained = false;
            if (measured) {
                data = kind == Kind::Read ? probe.readable(fd) : probe.writable(fd);
            }
        }
        (*handler)();
        std::lock_guard lock(mutex);
        firing = false;
        const bool wasDrained = std::exchange(drained, false);
        armLocked(wasDrained && !measured ? ReactorDescriptor::Start::AfterDrain
                                          : ReactorDescriptor::Start::Level);
    }

    void stopWatchingLocked() { watched.close(); }

    void cancelLocked() {
        if (life.cancel()) {
            stopWatchingLocked();
        }
        life.postCancelHandlerIfDue(*queue);
    }
};

std::shared_ptr<DispatchSource>
DispatchSource::create(int fd, Kind kind, std::shared_ptr<DispatchQueue> queue, Data data) {
    if (fd < 0 || !queue) {
        errno = fd < 0 ? EBADF : EINVAL;
        return nullptr;
    }
    std::shared_ptr<DispatchSource> source(new DispatchSource(fd, kind, std::move(queue), data));
    if (!source->state_) {
        return nullptr;
    }
    return source;
}

DispatchSource::DispatchSource(int fd, Kind kind, std::shared_ptr<DispatchQueue> queue, Data data) {
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        return;
    }
    state_ = std::make_shared<State>(fd, kind, std::move(queue), duplicate, data);
    if (!state_->watched.isOpen()) {
        errno = state_->watched.error();
        state_.reset();
    }
}

DispatchSource::~DispatchSource() {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->life.abandon();
    state_->cancelLocked();
}

int DispatchSource::fd() const {
    return state_->fd;
}

DispatchSource::Kind DispatchSource::kind() const {
    return state_->kind;
}

void DispatchSource::setEventHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->life.setEventHandler(std::move(handler));
    state_->armLocked();
}

void DispatchSource::setCancelHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->life.setCancelHandler(std::move(handler));
}

void DispatchSource::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->life.resume()) {
        state_->armLocked();
    }
    state_->life.postCancelHandlerIfDue(*state_->queue);
}

void DispatchSource::suspend() {
    std::lock_guard lock(state_->mutex);
    state_->life.suspend();
}

void DispatchSource::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->cancelLocked();
}

bool DispatchSource::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->life.isCancelled();
}

void DispatchSource::markDrained() {
    std::lock_guard lock(state_->mutex);
    state_->drained = true;
}

std::size_t DispatchSource::data() const {
    return state_->data;
}

} // namespace tarvo::dispatch
