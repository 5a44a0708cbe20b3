#pragma once

#include <functional>
#include <optional>
#include <string>

#include "logging/DDLogFormatter.h"

namespace tarvo::logging {

// The file logger's line: the local time as "yyyy/MM/dd HH:mm:ss:SSS", two
// blanks, the message text.
class DDLogFileFormatterDefault : public DDLogFormatter {
public:
    using DateFormatter = std::function<std::string(DDLogMessage::Clock::time_point)>;

    DDLogFileFormatterDefault();
    explicit DDLogFileFormatterDefault(DateFormatter dateFormatter);

    std::optional<std::string> formatLogMessage(const DDLogMessage& logMessage) override;

    // `date` in local time as "yyyy/MM/dd HH:mm:ss:SSS".
    static std::string defaultDateText(DDLogMessage::Clock::time_point date);

private:
    DateFormatter dateFormatter_;
};

} // namespace tarvo::logging
