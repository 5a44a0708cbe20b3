/*
 * Formats times as HTTP date text in GMT through gmtime_r and fmt, with a four-slot cache per
 * thread keyed by whole seconds. The time-point overload floors to seconds and hands off to the
 * seconds overload. That overload returns a cached text when one matches, formats on a miss and
 * stores only non-empty results.
 */
#include "http/HTTPDate.h"

#include <cstddef>
#include <ctime>

#include <fmt/format.h>

namespace tarvo {

std::string HTTPDate::stringFromTime(std::chrono::system_clock::time_point time) {
    // floor rounds toward the earlier second, so a time 0.4 s before the epoch becomes -1 s rather
    // than 0, the second it falls in.
    return stringFromTime(std::chrono::floor<std::chrono::seconds>(time));
}

namespace {

// The texts last made on this thread: a response's "Date" changes once a
// second and a file's "Last-Modified" not at all, so nearly every request
// finds both here.
struct RecentDates {
    static constexpr std::size_t kSlots = 4;
    std::chrono::sys_seconds times[kSlots]{};
    std::string texts[kSlots];
    std::size_t next = 0;

    const std::string* find(std::chrono::sys_seconds time) const {
        for (std::size_t i = 0; i < kSlots; ++i) {
            // A slot with empty text is unused even though its time defaults to the epoch, so a
            // lookup of the epoch cannot match an unfilled slot.
            if (!texts[i].empty() && times[i] == time) {
                return &texts[i];
            }
        }
        return nullptr;
    }
    void remember(std::chrono::sys_seconds time, const std::string& text) {
        times[next] = time;
        texts[next] = text;
        // Slots are overwritten in turn, oldest first, so the four most recently formatted
        // distinct times stay.
        next = (next + 1) % kSlots;
    }
};

// One cache per thread needs no locking.
thread_local RecentDates recentDates;

std::string format(std::chrono::sys_seconds time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto seconds = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm parts{};
    // gmtime_r fails when the year does not fit tm's int year field; the empty text then reports
    // the failure.
    if (gmtime_r(&seconds, &parts) == nullptr) {
        return {};
    }
    // Example: tm_wday 6, tm_mday 5, tm_mon 11, tm_year 126 give "Sat, 05 Dec 2026 ..."; {:02}
    // pads the day and the clock fields.
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", kDays[parts.tm_wday], parts.tm_mday,
                       kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                       parts.tm_sec);
}

} // namespace

std::string HTTPDate::stringFromTime(std::chrono::sys_seconds time) {
    if (const std::string* known = recentDates.find(time)) {
        return *known;
    }
    std::string text = format(time);
    // A failed conversion is not stored, so each later call retries it.
    if (!text.empty()) {
        recentDates.remember(time, text);
    }
    return text;
}

} // namespace tarvo
