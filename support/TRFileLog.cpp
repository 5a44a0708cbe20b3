/*
 * Wraps the logging framework behind a private state. The constructor builds the file manager and
 * the rolling file logger and registers the logger with the dispatcher. After that, send and flush
 * go through the framework's static entry points.
 */
#include "support/TRFileLog.h"

#include "logging/DDFileLogger.h"
#include "logging/DDLog.h"
#include "logging/DDLogFileManagerDefault.h"

namespace tarvo::support {

struct TRFileLog::State {
    std::shared_ptr<logging::DDLogFileManagerDefault> manager;
    std::shared_ptr<logging::DDFileLogger> fileLogger;
};

TRFileLog::TRFileLog() : state_(std::make_unique<State>()) {
    state_->manager = logging::DDLogFileManagerDefault::create();
    // The manager is configured before the logger is created over it.
    state_->manager->setMaximumNumberOfLogFiles(kMaximumNumberOfLogFiles);
    state_->fileLogger = logging::DDFileLogger::create(state_->manager);
    state_->fileLogger->setRollingFrequency(kRollingFrequency);
    logging::DDLog::addLogger(state_->fileLogger);
}

TRFileLog::~TRFileLog() = default;

void TRFileLog::send(bool synchronous, int flag, int level, std::string message) {
    // The framework's flag means "asynchronous", hence the negation. The file, function and line
    // recorded are those of this call site, not the caller's.
    logging::DDLog::log(!synchronous, level, flag, 0, __FILE__, __func__, __LINE__, nullptr,
                        std::move(message));
}

void TRFileLog::flush() {
    logging::DDLog::flushLog();
}

std::vector<std::string> TRFileLog::logFilePaths() const {
    return state_->manager->sortedLogFilePaths();
}

} // namespace tarvo::support
