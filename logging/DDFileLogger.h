#pragma once

#include <cstdint>
#include <memory>

#include "logging/DDAbstractLogger.h"
#include "logging/DDLogFileInfo.h"
#include "logging/DDLogFileManager.h"

namespace tarvo::dispatch {
class DispatchTimer;
}

namespace tarvo::logging {

// Appends formatted lines to the current log file of its manager's folder and
// rolls to a new file when the file reaches maximumFileSize() bytes or
// rollingFrequency() seconds of age; a rolled file is marked archived. At the
// first message the newest file is reused when it is not archived and still
// young and small enough, else archived.
//
// A program logs to a folder with:
//
//     auto manager = DDLogFileManagerDefault::create(
//         SystemRoot::resolve("/Library/Logs/TarvoLibraryServer"));
//     manager->setMaximumNumberOfLogFiles(7);
//     DDLog::addLogger(DDFileLogger::create(manager));
//     ...
//     DDLog::flushLog(); // before returning from main
//
// The settings may be read and changed from any thread (see
// DDAbstractLogger); everything else runs on the logger's queue.
class DDFileLogger : public DDAbstractLogger {
public:
    static constexpr std::uint64_t kDefaultMaximumFileSize = 1024 * 1024;
    static constexpr double kDefaultRollingFrequency = 60 * 60 * 24;

    // A logger on DDLogFileManagerDefault::create().
    static std::shared_ptr<DDFileLogger> create();
    static std::shared_ptr<DDFileLogger> create(std::shared_ptr<DDLogFileManager> logFileManager);

    // Closes the file without archiving it.
    ~DDFileLogger() override;

    // In bytes; 0 turns rolling by size off.
    std::uint64_t maximumFileSize();
    void setMaximumFileSize(std::uint64_t maximumFileSize);
    // In seconds; 0 or less turns rolling by age off.
    double rollingFrequency();
    void setRollingFrequency(double rollingFrequency);

    // Archives the current file; the next message starts a new one.
    void rollLogFile();

    const std::shared_ptr<DDLogFileManager>& logFileManager() const { return logFileManager_; }

    void logMessage(const std::shared_ptr<const DDLogMessage>& logMessage) override;
    // Rolls the current file.
    void willRemoveLogger() override;
    // Syncs the current file to the disk.
    void flush() override;

private:
    explicit DDFileLogger(std::shared_ptr<DDLogFileManager> logFileManager);

    std::shared_ptr<DDLogFileInfo> currentLogFileInfo();
    int currentLogFileHandle();
    void rollLogFileNow();
    void maybeRollLogFileDueToSize();
    void maybeRollLogFileDueToAge();
    void scheduleTimerToRollLogFileDueToAge();
    void cancelRollingTimer();

    const std::shared_ptr<DDLogFileManager> logFileManager_;
    // The fields below are touched only on the logger's queue.
    std::shared_ptr<DDLogFileInfo> currentLogFileInfo_;
    int currentLogFileHandle_ = -1;
    std::shared_ptr<dispatch::DispatchTimer> rollingTimer_;
    std::uint64_t maximumFileSize_ = kDefaultMaximumFileSize;
    double rollingFrequency_ = kDefaultRollingFrequency;
};

} // namespace tarvo::logging
