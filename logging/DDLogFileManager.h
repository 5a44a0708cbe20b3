#pragma once

#include <memory>
#include <string>
#include <vector>

#include "logging/DDLogFileInfo.h"

namespace tarvo::logging {

// What a file logger needs of the keeper of its log folder. The methods with
// a default body are optional.
class DDLogFileManager {
public:
    virtual ~DDLogFileManager() = default;

    // The folder, created when it does not exist.
    virtual std::string logsDirectory() = 0;

    virtual std::vector<std::string> unsortedLogFilePaths() = 0;
    virtual std::vector<std::string> unsortedLogFileNames() = 0;
    virtual std::vector<std::shared_ptr<DDLogFileInfo>> unsortedLogFileInfos() = 0;
    // Newest first, by creation date.
    virtual std::vector<std::string> sortedLogFilePaths() = 0;
    virtual std::vector<std::string> sortedLogFileNames() = 0;
    virtual std::vector<std::shared_ptr<DDLogFileInfo>> sortedLogFileInfos() = 0;

    // Creates an empty log file with a fresh name and returns its path.
    virtual std::string createNewLogFile() = 0;

    // 0 keeps every file.
    virtual unsigned maximumNumberOfLogFiles() const = 0;
    virtual void setMaximumNumberOfLogFiles(unsigned maximumNumberOfLogFiles) = 0;

    // Called by the logger when it archived a file that it did not reuse.
    virtual void didArchiveLogFile(const std::string& /*logFilePath*/) {}
    // Called by the logger when it rolled its current file.
    virtual void didRollAndArchiveLogFile(const std::string& /*logFilePath*/) {}

    // An info for a file of this folder, reading attributes the way the
    // manager does.
    virtual std::shared_ptr<DDLogFileInfo> logFileInfoForPath(const std::string& logFilePath) {
        return DDLogFileInfo::logFileWithPath(logFilePath);
    }
};

} // namespace tarvo::logging
