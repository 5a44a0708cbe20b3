#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logging/ExtendedAttributeStore.h"

namespace tarvo::logging {

// Describes one log file. What it reads from the file system is cached on
// first use and dropped by reset(). Not thread-safe: an info is used on one
// queue at a time.
//
// A file is archived when it carries the extended attribute
// kArchivedAttribute. Where the file system refuses user attributes
// (ENOTSUP, EPERM: tmpfs on older kernels, some overlay mounts) the mark is
// put in the name instead: "log-0A1B2C.txt" becomes "log-0A1B2C.archived.txt",
// which still passes the log-file name test, so listings and deletion treat
// it as before, and a person reading the folder sees which files are done.
//
// The creation date is the file's birth time where the file system keeps one
// (statx with STATX_BTIME); elsewhere the modification time seen on first use
// stands in, which for a new file is its creation.
class DDLogFileInfo {
public:
    using Clock = std::chrono::system_clock;

    struct FileAttributes {
        std::uint64_t fileSize = 0;
        Clock::time_point creationDate;
        Clock::time_point modificationDate;
        // False when creationDate is the modification time standing in.
        bool hasBirthTime = false;
    };

    static constexpr const char* kArchivedAttribute = "user.varnel.log.archived";
    static constexpr std::string_view kArchivedNameMark = ".archived";

    static std::shared_ptr<DDLogFileInfo> logFileWithPath(
        std::string filePath,
        std::shared_ptr<ExtendedAttributeStore> attributes = ExtendedAttributeStore::system());

    explicit DDLogFileInfo(
        std::string filePath,
        std::shared_ptr<ExtendedAttributeStore> attributes = ExtendedAttributeStore::system());

    const std::string& filePath() const { return filePath_; }
    const std::string& fileName();
    // Nullopt when the file cannot be examined (then not cached).
    const std::optional<FileAttributes>& fileAttributes();
    // The epoch when the file cannot be examined.
    Clock::time_point creationDate();
    Clock::time_point modificationDate();
    std::uint64_t fileSize();
    // Seconds since creationDate().
    double age();

    bool isArchived();
    // Marks or unmarks the file; a mark kept in the name renames the file and
    // so changes filePath(). Failures go to standard error.
    void setIsArchived(bool archived);

    void reset();
    // Moves the file to `newFileName` in the same folder (never over an
    // existing file). filePath() takes the new path even when the move fails.
    void renameFile(const std::string& newFileName);

    bool operator==(const DDLogFileInfo& other) const { return filePath_ == other.filePath_; }

    // Newest first: less when this file is newer than `other`.
    std::weak_ordering reverseCompareByCreationDate(DDLogFileInfo& other);
    std::weak_ordering reverseCompareByModificationDate(DDLogFileInfo& other);

    std::string description();

    // The name mark used where extended attributes are refused.
    static bool hasArchivedNameMark(std::string_view fileName);
    static std::string archivedFileName(std::string_view fileName);
    static std::string unarchivedFileName(std::string_view fileName);

private:
    Clock::time_point cachedDate(std::optional<Clock::time_point>& cache,
                                 Clock::time_point FileAttributes::*date);

    std::string filePath_;
    std::shared_ptr<ExtendedAttributeStore> attributes_;
    std::optional<std::string> fileName_;
    std::optional<FileAttributes> fileAttributes_;
    std::optional<Clock::time_point> creationDate_;
    std::optional<Clock::time_point> modificationDate_;
    std::uint64_t fileSize_ = 0;
};

} // namespace tarvo::logging
