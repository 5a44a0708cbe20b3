/*
 * Routes facade log lines to a file logger and to the console. log drops levels above kThreshold.
 * For the rest, routeFor picks whether the line goes to the file logger, whether it is sent
 * synchronously, which flag it carries and which console label it gets. logDirect skips the
 * threshold and maps levels through directFlagFor instead. All paths share the one file logger
 * made in the constructor. A weakly held additional receiver, guarded by mutex_, gets a copy of
 * each line sent through logWithAdditional.
 */
#include "support/TRLogger.h"

#include "support/ConsoleLog.h"
#include "support/TRFileLog.h"

namespace tarvo::support {

namespace {

// What a facade level becomes in the framework and on the console.
struct LevelRoute {
    bool toFramework;
    bool synchronous;
    int flag;
    const char* consoleLabel; // null: not written to the console
};

// Level 2 passes the threshold but reaches the default case, so log neither sends it to the file
// logger nor prints it.
LevelRoute routeFor(int level) {
    switch (level) {
    case TRLogger::kAlways:
    case TRLogger::kAlert:
        return {true, true, TRFileLog::kFlagError, "Alert"};
    case TRLogger::kError:
        return {true, true, TRFileLog::kFlagError, "Error"};
    case TRLogger::kWarning:
        return {true, false, TRFileLog::kFlagWarning, "Warning"};
    case TRLogger::kInfo:
        return {false, false, 0, "Info"};
    case TRLogger::kDebug:
        return {false, false, 0, "Debug"};
    default:
        return {false, false, 0, nullptr};
    }
}

// The framework flag of a direct line: errors are written synchronously.
int directFlagFor(int level) {
    // Level 4 and any unlisted level take the warning flag; logDirect sends synchronously only
    // when the flag is the error flag.
    switch (level) {
    case 0:
    case 1:
    case 3:
        return TRFileLog::kFlagError;
    case 5:
        return TRFileLog::kFlagInfo;
    case 7:
        return TRFileLog::kFlagDebug;
    default:
        return TRFileLog::kFlagWarning;
    }
}

} // namespace

TRLogger& TRLogger::sharedLogger() {
    static TRLogger* logger = new TRLogger(); // lives until the process ends
    return *logger;
}

TRLogger::TRLogger() : fileLog_(std::make_unique<TRFileLog>()) {
}

TRLogger::~TRLogger() = default;

void TRLogger::log(const void* /*caller*/, int level, std::string_view message) {
    // Lower numbers are more severe: with kThreshold at 4, an error (3) passes and info (5)
    // returns here.
    if (level > kThreshold) {
        return;
    }
    LevelRoute route = routeFor(level);
    if (route.toFramework) {
        fileLog_->send(route.synchronous, route.flag, TRFileLog::kFacadeLevel,
                       std::string(message));
    }
    if (route.consoleLabel != nullptr) {
        // Console lines carry the label in angle brackets, so an error "disk full" prints as
        // "<Error> disk full".
        consoleLog("<" + std::string(route.consoleLabel) + "> " + std::string(message));
    }
}

void TRLogger::logDirect(const void* /*caller*/, int level, std::string_view message) {
    int flag = directFlagFor(level);
    fileLog_->send(flag == TRFileLog::kFlagError, flag, TRFileLog::kLevelAll, std::string(message));
    consoleLog(std::string(message));
}

void TRLogger::logWithAdditional(const void* caller, int level, std::string_view message) {
    log(caller, level, message);
    // lock() yields null once the receiver is destroyed, so a freed additional logger is skipped
    // rather than called. The threshold above applies only to this logger, so the additional one
    // is offered every level.
    if (auto additional = additionalLogger()) {
        additional->log(caller, level, message);
    }
}

std::vector<std::string> TRLogger::logFileList() {
    // Flushing first makes the listed files hold every line logged before the call.
    fileLog_->flush();
    return fileLog_->logFilePaths();
}

void TRLogger::flush() {
    fileLog_->flush();
}

std::shared_ptr<TRLogReceiver> TRLogger::additionalLogger() const {
    std::lock_guard lock(mutex_);
    return additionalLogger_.lock();
}

void TRLogger::setAdditionalLogger(std::weak_ptr<TRLogReceiver> logger) {
    std::lock_guard lock(mutex_);
    additionalLogger_ = std::move(logger);
}

} // namespace tarvo::support
