#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::dispatch {

// A readiness source on a file descriptor: its event handler runs on the
// target queue while the descriptor is readable (Kind::Read) or writable
// (Kind::Write). Level-triggered: as long as the source is resumed and the
// condition holds, the handler runs again after it returns.
//
// Created suspended; the descriptor is not owned (close it in the cancel
// handler). The reactor watches a duplicate of it, which the source closes
// when cancelled, before the cancel handler runs; so a read and a write
// source may share one descriptor, and each source costs one descriptor
// more. Thread safety as DispatchTimer; dropping the last reference cancels
// the source as it does a timer.
class DispatchSource : public std::enable_shared_from_this<DispatchSource> {
public:
    enum class Kind { Read, Write };
    // Whether each event measures what the descriptor offers for data()
    // (one more system call per event), or leaves that to the handler, which
    // then simply reads or writes until the descriptor would block.
    enum class Data { Measured, Unmeasured };
    using Handler = std::function<void()>;

    // Null (errno set) when `fd` is negative or cannot be duplicated, or
    // `queue` is null.
    static std::shared_ptr<DispatchSource>
    create(int fd, Kind kind, std::shared_ptr<DispatchQueue> queue, Data data = Data::Measured);
    ~DispatchSource();

    int fd() const;
    Kind kind() const;

    void setEventHandler(Handler handler);
    // Runs exactly once, on the queue, after cancel() and after any event
    // handler run in progress. A source that is cancelled while suspended
    // runs its cancel handler only once it is resumed.
    void setCancelHandler(Handler handler);

    // Counted like DispatchTimer's. Once suspend() returns on the target
    // queue, the event handler does not run until the matching resume().
    void resume();
    void suspend();

    void cancel();
    bool isCancelled() const;

    // Inside the event handler of an unmeasured source: the handler took
    // everything the descriptor offered (a read came back short of what it
    // asked, or would have blocked), so the next wait need not look at the
    // descriptor's level, only at what arrives from now on. It ends on the
    // next arrival, or at once if one came while the handler ran; either way
    // the handler may find nothing to read, and must cope.
    void markDrained();

    // Inside the event handler: for a read source, the number of bytes the
    // kernel reports readable (0 at end of stream, or for a listening socket
    // with a pending connection at least 1); for a write source, an estimate
    // of the free space (may be 0 when unknown).
    std::size_t data() const;

private:
    struct State;
    DispatchSource(int fd, Kind kind, std::shared_ptr<DispatchQueue> queue, Data data);
    std::shared_ptr<State> state_;
};

} // namespace tarvo::dispatch
