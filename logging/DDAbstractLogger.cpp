/*
 * Gives each logger a serial queue named after it, and runs every read or change of its settings
 * on that queue, so settings never race with the logMessage calls the dispatcher makes there. A
 * caller on another queue first passes through DDLog's queue, which puts the access behind the
 * messages already queued.
 */
#include "logging/DDAbstractLogger.h"

#include "logging/DDLog.h"
#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::logging {

DDAbstractLogger::DDAbstractLogger(std::string loggerName)
    : loggerName_(std::move(loggerName)),
      loggerQueue_(dispatch::DispatchQueue::create(loggerName_)) {
}

std::shared_ptr<DDLogFormatter> DDAbstractLogger::logFormatter() {
    std::shared_ptr<DDLogFormatter> formatter;
    readOnLoggerQueue([&] { formatter = formatter_; });
    return formatter;
}

void DDAbstractLogger::setLogFormatter(std::shared_ptr<DDLogFormatter> formatter) {
    changeOnLoggerQueue([this, formatter = std::move(formatter)]() mutable {
        if (formatter_ != formatter) {
            formatter_ = std::move(formatter);
        }
    });
}

std::shared_ptr<dispatch::DispatchQueue> DDAbstractLogger::loggerQueue() {
    return loggerQueue_;
}

std::string DDAbstractLogger::loggerName() {
    return loggerName_;
}

bool DDAbstractLogger::isOnLoggerQueue() const {
    return loggerQueue_->isCurrent();
}

void DDAbstractLogger::readOnLoggerQueue(const std::function<void()>& read) {
    if (isOnLoggerQueue()) {
        read();
        return;
    }
    // The nested sync first waits out every message queued earlier on the dispatcher, then runs
    // the read on the logger's queue, so the value seen includes all changes queued before it.
    DDLog::loggingQueue()->sync([&] { loggerQueue_->sync(read); });
}

void DDAbstractLogger::changeOnLoggerQueue(std::function<void()> change) {
    if (isOnLoggerQueue()) {
        change();
        return;
    }
    // The pending blocks keep the logger alive until the change has run.
    std::shared_ptr<DDLogger> self = weak_from_this().lock();
    // With no owning shared_ptr, nothing could keep the logger alive for a deferred block, so the
    // change runs synchronously on the logger's queue instead.
    if (!self) {
        loggerQueue_->sync(change);
        return;
    }
    DDLog::loggingQueue()->async([self, queue = loggerQueue_, change = std::move(change)] {
        queue->async([self, change] { change(); });
    });
}

} // namespace tarvo::logging
