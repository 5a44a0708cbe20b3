#include "platform/dispatch/DispatchSource.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>

#include "platform/dispatch/DescriptorProbe.h"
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
          watched(WorkerPool::shared().context()) {
        watched.assign(duplicate, assignError);
    }

    const int fd;
    const Kind kind;
    const bool measured;
    const std::shared_ptr<DispatchQueue> queue;
    const DescriptorProbe probe;
    asio::error_code assignError;
    std::mutex mutex;
    asio::posix::stream_descriptor watched;
    SourceLifecycle life{SourceLifecycle::CancelHold::AnySuspension};
    bool waiting = false;
    bool firing = false;
    std::atomic<std::size_t> data{0};

    void armLocked() {
        if (waiting || firing || !life.live() || !life.eventHandler() || !watched.is_open()) {
            return;
        }
        waiting = true;
        const auto type = kind == Kind::Read ? asio::posix::descriptor_base::wait_read
                                             : asio::posix::descriptor_base::wait_write;
        watched.async_wait(type,
                           [self = shared_from_this()](asio::error_code ec) { self->ready(ec); });
    }

    // Any completion but an abort means "ready": errors and hang-ups are for
    // the handler to find when it reads or writes, as with a poll.
    void ready(asio::error_code ec) {
        std::lock_guard lock(mutex);
        waiting = false;
        // The value alone tells an abort: comparing categories would touch
        // a static that a process exiting while a wait completes has
        // already destroyed.
        if (ec.value() == asio::error::operation_aborted || !life.live()) {
            armLocked();
            return;
        }
        firing = true;
        queue->async([self = shared_from_this()] { self->fire(); });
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
            if (measured) {
                data = kind == Kind::Read ? probe.readable(fd) : probe.writable(fd);
            }
        }
        (*handler)();
        std::lock_guard lock(mutex);
        firing = false;
        armLocked();
    }

    void stopWatchingLocked() {
        if (watched.is_open()) {
            const int duplicate = watched.release();
            if (duplicate >= 0) {
                ::close(duplicate);
            }
        }
    }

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
    if (!state_->watched.is_open()) {
        ::close(duplicate);
        errno = state_->assignError.value();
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

std::size_t DispatchSource::data() const {
    return state_->data;
}

} // namespace tarvo::dispatch
