#pragma once

#include <memory>
#include <string>

#include "logging/DDLogFormatter.h"
#include "logging/DDLogMessage.h"

namespace tarvo::dispatch {
class DispatchQueue;
}

namespace tarvo::logging {

// What the dispatcher calls on a logger. Every call runs on the logger's
// queue (loggerQueue() when it gives one, else a queue the dispatcher makes
// for it), so a logger's own state needs no lock. The methods with a default
// body are optional; the defaults do nothing.
class DDLogger : public std::enable_shared_from_this<DDLogger> {
public:
    virtual ~DDLogger() = default;

    virtual void logMessage(const std::shared_ptr<const DDLogMessage>& logMessage) = 0;
    virtual std::shared_ptr<DDLogFormatter> logFormatter() = 0;
    virtual void setLogFormatter(std::shared_ptr<DDLogFormatter> formatter) = 0;

    virtual void didAddLogger() {}
    virtual void willRemoveLogger() {}
    // Makes everything written so far durable.
    virtual void flush() {}
    // The serial queue on which the dispatcher calls this logger, or null.
    virtual std::shared_ptr<dispatch::DispatchQueue> loggerQueue() { return nullptr; }
    // The label of the queue the dispatcher makes when loggerQueue() is null.
    virtual std::string loggerName() { return {}; }
};

} // namespace tarvo::logging
