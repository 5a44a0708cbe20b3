#pragma once

#include <chrono>
#include <string>

namespace tarvo {

// Dates in the form of HTTP headers, e.g. "Sat, 12 Dec 2026 13:18:52 GMT":
// always GMT, English day and month names, independent of the C locale and
// safe to call from any thread.
class HTTPDate {
public:
    HTTPDate() = delete;

    // Fractions of a second are dropped.
    static std::string stringFromTime(std::chrono::system_clock::time_point time);
    // Whole seconds reach far beyond the nanosecond clock's years 1677-2262.
    static std::string stringFromTime(std::chrono::sys_seconds time);
};

} // namespace tarvo
