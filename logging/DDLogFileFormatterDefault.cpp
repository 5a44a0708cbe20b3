/*
 * Renders a message as one text line: its timestamp goes through the stored date formatter (by
 * default defaultDateText, in local time), then two blanks, then the message text.
 */
#include "logging/DDLogFileFormatterDefault.h"

#include <ctime>

#include <fmt/format.h>

namespace tarvo::logging {

DDLogFileFormatterDefault::DDLogFileFormatterDefault()
    : DDLogFileFormatterDefault(&DDLogFileFormatterDefault::defaultDateText) {
}

DDLogFileFormatterDefault::DDLogFileFormatterDefault(DateFormatter dateFormatter)
    : dateFormatter_(std::move(dateFormatter)) {
}

std::optional<std::string>
DDLogFileFormatterDefault::formatLogMessage(const DDLogMessage& logMessage) {
    return fmt::format("{}  {}", dateFormatter_(logMessage.timestamp()), logMessage.logMsg());
}

std::string DDLogFileFormatterDefault::defaultDateText(DDLogMessage::Clock::time_point date) {
    using namespace std::chrono;
    // Flooring to whole seconds keeps the remainder non-negative, so milliseconds stay in 0–999.
    // For example, 12:00:05.042 gives seconds 12:00:05 and milliseconds 42, printed as
    // "12:00:05:042".
    const auto wholeSeconds = floor<seconds>(date);
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(date - wholeSeconds).count();
    const std::time_t time = DDLogMessage::Clock::to_time_t(wholeSeconds);
    std::tm local{};
    localtime_r(&time, &local);
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}:{:03}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       milliseconds);
}

} // namespace tarvo::logging
