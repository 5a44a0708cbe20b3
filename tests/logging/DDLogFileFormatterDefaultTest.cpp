#include "logging/DDLogFileFormatterDefault.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace tarvo::logging::test {
namespace {

using namespace std::chrono;

DDLogMessage::Clock::time_point utc(int year, int month, int day, int hour, int minute, int second,
                                    int millisecond) {
    const auto date = sys_days(std::chrono::year(year) / month / day);
    // The extra 999 µs checks that milliseconds are cut, not rounded: 45 ms plus 999 µs still
    // prints 045.
    return DDLogMessage::Clock::time_point(date + hours(hour) + minutes(minute) + seconds(second) +
                                           milliseconds(millisecond) + microseconds(999));
}

std::string lineFor(const std::string& text, DDLogMessage::Clock::time_point timestamp) {
    DDLogFileFormatterDefault formatter;
    // The timestamp is passed as the last argument, so the line does not depend on the current
    // time.
    const DDLogMessage message(text, 7, 4, 80, "a.cpp", "f", 1, nullptr, 0, timestamp);
    return formatter.formatLogMessage(message).value_or("(dropped)");
}

class LocalTimeZone {
public:
    // tzset is called after each change so the C library's local-time conversion uses the new TZ.
    explicit LocalTimeZone(const char* zone) {
        if (const char* previous = std::getenv("TZ")) {
            previous_ = previous;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalTimeZone() {
        // An unset TZ is removed again instead of being left set to some value.
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(DDLogFileFormatterDefaultTest, LineIsLocalTimeToTheMillisecondTwoBlanksAndTheText) {
    LocalTimeZone zone("UTC");
    EXPECT_EQ(lineFor("Caught SIGHUP: reload shares", utc(2024, 3, 5, 7, 8, 9, 45)),
              "2024/03/05 07:08:09:045  Caught SIGHUP: reload shares");
    EXPECT_EQ(lineFor("", utc(1999, 12, 31, 23, 59, 59, 999)), "1999/12/31 23:59:59:999  ");
    EXPECT_EQ(lineFor("multi\nline", utc(2030, 1, 1, 0, 0, 0, 0)),
              "2030/01/01 00:00:00:000  multi\nline");
}

TEST(DDLogFileFormatterDefaultTest, DatesAreInTheLocalTimeZone) {
    // In POSIX TZ syntax "UTC-02" is two hours ahead of UTC, so 23:30 on 31 December becomes 01:30
    // on 1 January of the next year.
    LocalTimeZone zone("UTC-02");
    EXPECT_EQ(lineFor("x", utc(2024, 12, 31, 23, 30, 0, 5)), "2025/01/01 01:30:00:005  x");
}

TEST(DDLogFileFormatterDefaultTest, AGivenDateFormatterReplacesTheDefault) {
    // Only the date part is replaced; the two blanks and the text are still added.
    DDLogFileFormatterDefault formatter([](DDLogMessage::Clock::time_point) { return "T"; });
    const DDLogMessage message("text", 7, 4, 80, "a.cpp", "f", 1);
    EXPECT_EQ(formatter.formatLogMessage(message), std::optional<std::string>("T  text"));
}

} // namespace
} // namespace tarvo::logging::test
