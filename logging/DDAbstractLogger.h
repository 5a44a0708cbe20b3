#pragma once

#include <functional>
#include <memory>
#include <string>

#include "logging/DDLogger.h"

namespace tarvo::logging {

// The base of every logger: a formatter and a serial queue of its own,
// labelled with the logger's name. Settings are read and changed on that
// queue; a caller on another thread goes through the dispatcher's queue
// first, so that a change takes effect behind the messages queued before it.
//
// Loggers live in a std::shared_ptr (the dispatcher and pending queue blocks
// hold them).
class DDAbstractLogger : public DDLogger {
public:
    std::shared_ptr<DDLogFormatter> logFormatter() override;
    // Takes effect for the messages queued after the call.
    void setLogFormatter(std::shared_ptr<DDLogFormatter> formatter) override;

    std::shared_ptr<dispatch::DispatchQueue> loggerQueue() override;
    std::string loggerName() override;

protected:
    explicit DDAbstractLogger(std::string loggerName = "DDAbstractLogger");

    bool isOnLoggerQueue() const;

    // Runs `read` on the logger's queue and returns when it has run: inline
    // when already there, else behind everything queued on the dispatcher.
    void readOnLoggerQueue(const std::function<void()>& read);

    // Runs `change` on the logger's queue: inline when already there, else
    // asynchronously behind everything queued on the dispatcher.
    void changeOnLoggerQueue(std::function<void()> change);

    // Touched only on the logger's queue.
    std::shared_ptr<DDLogFormatter> formatter_;

private:
    std::string loggerName_;
    std::shared_ptr<dispatch::DispatchQueue> loggerQueue_;
};

} // namespace tarvo::logging
