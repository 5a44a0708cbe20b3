#pragma once

#include <optional>
#include <string>

#include "logging/DDLogMessage.h"

namespace tarvo::logging {

// Turns a message into the text that a logger writes.
class DDLogFormatter {
public:
    virtual ~DDLogFormatter() = default;

    // The text to write, or nullopt to drop the message.
    virtual std::optional<std::string> formatLogMessage(const DDLogMessage& logMessage) = 0;
};

} // namespace tarvo::logging
