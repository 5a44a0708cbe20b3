#pragma once

#include <chrono>
#include <optional>

namespace tarvo {

// The daemon's main-thread loop: runOnce() blocks until wakeUp() is called
// (from any thread, or from a signal handler) or the time-out passes. A
// wake-up that arrives while nobody waits is kept for the next runOnce(), so
// none is ever lost; several pending wake-ups end one wait.
class RunLoop {
public:
    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // False when the loop cannot run (its wake-up channel could not be made).
    bool valid() const;

    // Waits for a wake-up; true when woken, false on time-out or error.
    bool runOnce(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Async-signal-safe.
    void wakeUp();

private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

} // namespace tarvo
