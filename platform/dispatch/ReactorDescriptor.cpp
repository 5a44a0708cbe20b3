#include "platform/dispatch/ReactorDescriptor.h"

#include <unistd.h>

#include <asio/error.hpp>

namespace tarvo::dispatch {

ReactorDescriptor::ReadinessOp::ReadinessOp(ReactorDescriptor& owner)
    : reactor_op(asio::error_code(), &ReadinessOp::perform, &ReadinessOp::complete),
      descriptor_(owner) {
}

// Called by the reactor when the descriptor is reported ready, and, for a
// wait after a drain, at its start when readiness was reported since the
// last wait. Either way the wait is over; "exhausted" makes the reactor
// forget that readiness, so that the next wait after a drain starts quietly.
asio::detail::reactor_op::status
ReactorDescriptor::ReadinessOp::perform(asio::detail::reactor_op* base) {
    return static_cast<ReadinessOp*>(base)->afterDrain ? done_and_exhausted : done;
}

void ReactorDescriptor::ReadinessOp::complete(void* owner, asio::detail::operation* base,
                                              const asio::error_code& /*ec*/,
                                              std::size_t /*bytes*/) {
    auto* op = static_cast<ReadinessOp*>(base);
    // The owner may go with the last reference, after the completion ran.
    const std::shared_ptr<void> keepAlive = std::move(op->keepAlive);
    // The value alone tells an abort: comparing categories would touch a
    // static that a process exiting while a wait completes has destroyed.
    const bool aborted = op->ec_.value() == asio::error::operation_aborted;
    if (owner != nullptr) {
        ReactorDescriptor& descriptor = op->descriptor_;
        descriptor.completion_(descriptor.context_, aborted);
    }
}

ReactorDescriptor::ReactorDescriptor(asio::io_context& io, int fd, Completion completion,
                                     void* context)
    : reactor_(asio::use_service<asio::detail::reactor>(io)), completion_(completion),
      context_(context), op_(*this) {
    // Has the pool's threads run the reactor, if nothing else did yet.
    reactor_.init_task();
    error_ = reactor_.register_descriptor(fd, data_);
    if (error_ == 0) {
        fd_ = fd;
    } else {
        ::close(fd);
    }
}

ReactorDescriptor::~ReactorDescriptor() {
    close();
}

void ReactorDescriptor::startWait(Direction direction, Start start,
                                  std::shared_ptr<void> keepAlive) {
    op_.ec_ = asio::error_code();
    op_.afterDrain = start == Start::AfterDrain;
    op_.keepAlive = std::move(keepAlive);
    const int type = direction == Direction::Read ? asio::detail::reactor::read_op
                                                  : asio::detail::reactor::write_op;
    reactor_.start_op(type, fd_, data_, &op_, false, op_.afterDrain);
}

void ReactorDescriptor::close() {
    if (fd_ < 0) {
        return;
    }
    reactor_.deregister_descriptor(fd_, data_, false);
    reactor_.cleanup_descriptor_data(data_);
    ::close(fd_);
    fd_ = -1;
}

} // namespace tarvo::dispatch
