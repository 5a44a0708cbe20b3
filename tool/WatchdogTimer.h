#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace tarvo::tool {

// Bounds one run of the tool: unless cancelled, the process is aborted when
// the limit has passed since watch() was called.
class WatchdogTimer {
public:
    static constexpr int kDefaultSeconds = 30;

    // The limit: 30 seconds, or TARVO_TOOL_WATCHDOG_SECONDS when that holds a
    // whole number from 1 to 30. Tests use the variable to shorten the wait;
    // it can never lengthen a run.
    static std::chrono::seconds limitFromEnvironment();

    explicit WatchdogTimer(std::chrono::seconds limit = limitFromEnvironment());

    // Clears the cancel flag and starts a detached thread that runs
    // watchInCurrentThread().
    void watch();
    void cancel();
    bool isCancelled() const;

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::chrono::seconds limit;
    };
    // The thread body: sleeps for the limit, then aborts unless cancelled.
    static void watchInCurrentThread(const std::shared_ptr<State>& state,
                                     std::chrono::steady_clock::time_point start);

    std::shared_ptr<State> state_;
};

} // namespace tarvo::tool
