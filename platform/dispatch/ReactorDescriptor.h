#pragma once

#include <memory>

// The descriptor service's header brings the reactor's in their order.
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

namespace tarvo::dispatch {

// A descriptor watched by the worker pool's reactor, with at most one
// readiness wait outstanding at a time. The reactor registers descriptors
// edge-triggered and remembers, per direction, whether readiness was
// reported while no wait was pending; that lets a wait whose caller has just
// drained the descriptor start without asking the kernel anything, where a
// plain wait must re-check the level with a system call.
//
// Not thread-safe: the owner serialises every call (DispatchSource holds
// its lock); the completion runs on a pool thread, outside any call here.
class ReactorDescriptor {
public:
    // Runs once per wait: `aborted` when the descriptor was closed first.
    using Completion = void (*)(void* context, bool aborted);

    // Registers `fd`, which this object owns and closes from then on.
    ReactorDescriptor(asio::io_context& io, int fd, Completion completion, void* context);
    ~ReactorDescriptor();
    ReactorDescriptor(const ReactorDescriptor&) = delete;
    ReactorDescriptor& operator=(const ReactorDescriptor&) = delete;

    // False when registration failed (error() tells why) or after close().
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    enum class Direction { Read, Write };
    enum class Start {
        // Completes once the condition holds, checking it anew now.
        Level,
        // For a caller that read until the descriptor had nothing more:
        // completes on the next readiness the kernel reports, or at once
        // when one was reported since the previous wait completed.
        AfterDrain,
    };
    // Starts a wait; `keepAlive` is held until its completion has run.
    void startWait(Direction direction, Start start, std::shared_ptr<void> keepAlive);

    // Takes the descriptor out of the reactor and closes it; a pending wait
    // completes aborted.
    void close();

private:
    class ReadinessOp : public asio::detail::reactor_op {
    public:
        explicit ReadinessOp(ReactorDescriptor& owner);
        bool afterDrain = false;
        std::shared_ptr<void> keepAlive;

    private:
        static status perform(asio::detail::reactor_op* base);
        static void complete(void* owner, asio::detail::operation* base, const asio::error_code& ec,
                             std::size_t bytes);
        ReactorDescriptor& descriptor_;
    };

    asio::detail::reactor& reactor_;
    asio::detail::reactor::per_descriptor_data data_{};
    int fd_ = -1;
    int error_ = 0;
    Completion completion_;
    void* context_;
    ReadinessOp op_;
};

} // namespace tarvo::dispatch
