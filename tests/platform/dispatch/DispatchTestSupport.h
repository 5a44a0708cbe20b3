#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::dispatch::test {

// How long a test waits for something that must happen; never reached when
// the code works.
constexpr auto kPatience = std::chrono::seconds(10);

// Counts events from any thread; a test waits until a number of them came.
class EventCounter {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int count, std::chrono::milliseconds patience = kPatience) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return count_ >= count; });
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A one-way gate opened once. Waiting on it is a plain wait that the worker
// pool does not know about, so it truly ties up the thread that waits.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool waitFor(std::chrono::milliseconds patience = kPatience) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, patience, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Runs `call` on `threads` threads released at the same moment; returns
// when all have returned.
inline void callAtOnce(int threads, const std::function<void()>& call) {
    Gate start;
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i) {
        callers.emplace_back([&] {
            start.waitFor();
            call();
        });
    }
    start.open();
    for (auto& caller : callers) {
        caller.join();
    }
}

// Returns once every block queued on `queue` before the call has run.
inline void flush(DispatchQueue& queue) {
    queue.sync([] {});
}

// Gives a source or timer that ought to stay quiet the chance to misbehave
// before the test checks that it did not.
inline void settle(DispatchQueue& queue) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    flush(queue);
}

// Two connected non-blocking descriptors, closed at scope exit unless taken.
struct DescriptorPair {
    int first = -1;
    int second = -1;

    static DescriptorPair pipe() {
        DescriptorPair pair;
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            pair.first = fds[0];
            pair.second = fds[1];
        }
        return pair;
    }
    static DescriptorPair socketPair() {
        DescriptorPair pair;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
            pair.first = fds[0];
            pair.second = fds[1];
        }
        return pair;
    }

    DescriptorPair() = default;
    DescriptorPair(DescriptorPair&& other) noexcept : first(other.first), second(other.second) {
        other.first = other.second = -1;
    }
    DescriptorPair& operator=(DescriptorPair&&) = delete;
    ~DescriptorPair() {
        for (int fd : {first, second}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

} // namespace tarvo::dispatch::test
