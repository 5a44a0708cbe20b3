#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/DDLogFileManager.h"

namespace tarvo::logging {

// Keeps the log files of one folder: names "log-XXXXXX.txt" (six upper-case
// hexadecimal characters), listings newest first, and deletion of the oldest
// archived files beyond maximumNumberOfLogFiles(). File-system failures go to
// standard error.
//
// Thread safety: the listings may run on any queue; the file logger and the
// dispatcher call them on their own queues.
class DDLogFileManagerDefault : public DDLogFileManager,
                                public std::enable_shared_from_this<DDLogFileManagerDefault> {
public:
    static constexpr unsigned kDefaultMaximumNumberOfLogFiles = 5;

    // A manager of defaultLogsDirectory().
    static std::shared_ptr<DDLogFileManagerDefault> create();
    // A manager of `logsDirectory`; `attributes` marks archived files.
    static std::shared_ptr<DDLogFileManagerDefault>
    create(std::string logsDirectory,
           std::shared_ptr<ExtendedAttributeStore> attributes = ExtendedAttributeStore::system());

    // ~/Library/Logs/<program name>.
    static std::string defaultLogsDirectory();

    // The log-file name test: "log-" then six characters of
    // "0123456789ABCDEF"; the rest of the name is not examined.
    static bool isLogFile(std::string_view fileName);

    std::string logsDirectory() override;
    std::vector<std::string> unsortedLogFilePaths() override;
    std::vector<std::string> unsortedLogFileNames() override;
    std::vector<std::shared_ptr<DDLogFileInfo>> unsortedLogFileInfos() override;
    std::vector<std::string> sortedLogFilePaths() override;
    std::vector<std::string> sortedLogFileNames() override;
    std::vector<std::shared_ptr<DDLogFileInfo>> sortedLogFileInfos() override;

    // Creates the file, then deletes old files. Creation dates of the files
    // are strictly increasing even when files are made faster than the file
    // system's clock ticks, so that "newest" is never a tie.
    std::string createNewLogFile() override;

    unsigned maximumNumberOfLogFiles() const override;
    // A new value queues a deletion pass on the dispatcher's queue.
    void setMaximumNumberOfLogFiles(unsigned maximumNumberOfLogFiles) override;

    std::shared_ptr<DDLogFileInfo> logFileInfoForPath(const std::string& logFilePath) override;

    // Keeps the file being written (the newest, when not archived) and the
    // maximumNumberOfLogFiles() newest others; deletes the rest.
    void deleteOldLogFiles();

private:
    DDLogFileManagerDefault(std::string logsDirectory,
                            std::shared_ptr<ExtendedAttributeStore> attributes);

    std::string newLogFileName() const;

    const std::string logsDirectory_;
    const std::shared_ptr<ExtendedAttributeStore> attributes_;
    std::atomic<unsigned> maximumNumberOfLogFiles_{kDefaultMaximumNumberOfLogFiles};
};

} // namespace tarvo::logging
