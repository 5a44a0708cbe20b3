/*
 * Aborts the process when a run outlasts its limit. watch() starts a detached thread that holds
 * the timer's State through a shared_ptr, so the state outlives the timer object if needed.
 * cancel() sets the atomic flag, which the thread checks once after its sleep. The limit is fixed
 * at construction and read from the environment by default.
 */
#include "tool/WatchdogTimer.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/ConsoleLog.h"

namespace tarvo::tool {

std::chrono::seconds WatchdogTimer::limitFromEnvironment() {
    const char* text = std::getenv("TARVO_TOOL_WATCHDOG_SECONDS");
    int seconds = 0;
    if (text != nullptr) {
        const char* end = text + std::strlen(text);
        auto [rest, error] = std::from_chars(text, end, seconds);
        // The whole value must be digits in range, so "10s", "0" and "31" are all rejected and
        // give the 30-second default.
        if (error == std::errc() && rest == end && seconds >= 1 && seconds <= kDefaultSeconds) {
            return std::chrono::seconds(seconds);
        }
    }
    return std::chrono::seconds(kDefaultSeconds);
}

WatchdogTimer::WatchdogTimer(std::chrono::seconds limit) : state_(std::make_shared<State>()) {
    state_->limit = limit;
}

void WatchdogTimer::watch() {
    state_->cancelled = false;
    // The start time is taken at the call, so the limit counts from watch() and not from when the
    // thread first runs.
    std::thread(watchInCurrentThread, state_, std::chrono::steady_clock::now()).detach();
}

void WatchdogTimer::cancel() {
    state_->cancelled = true;
}

bool WatchdogTimer::isCancelled() const {
    return state_->cancelled;
}

void WatchdogTimer::watchInCurrentThread(const std::shared_ptr<State>& state,
                                         std::chrono::steady_clock::time_point start) {
    // The steady clock does not move with wall-clock changes, so setting the system time neither
    // shortens nor lengthens the wait.
    std::this_thread::sleep_until(start + state->limit);
    if (state->cancelled) {
        return;
    }
    support::consoleLog("aborting after " + std::to_string(state->limit.count()) + " seconds");
    // abort() ends the run without writing a result file.
    std::abort();
}

} // namespace tarvo::tool
