/*
 * Caches what statx reports about one log file and tracks whether the file is archived, either by
 * an extended attribute or, where that is refused, by a ".archived" mark in its name. Each lazy
 * getter reads through fileAttributes(), which runs statx and keeps the result until reset(). A
 * failed read is not kept, so the next getter tries again. Archiving by name goes through
 * renameFile(), which moves the file, updates filePath_ and calls reset(). The static name helpers
 * work on strings only.
 */
#include "logging/DDLogFileInfo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/foundation/Error.h"

namespace tarvo::logging {

namespace {

DDLogFileInfo::Clock::time_point toTimePoint(const statx_timestamp& stamp) {
    // statx splits the time into seconds and nanoseconds; the sum is cast down to the system
    // clock's tick, truncating anything finer.
    const auto sinceEpoch =
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
    return DDLogFileInfo::Clock::time_point(
        std::chrono::duration_cast<DDLogFileInfo::Clock::duration>(sinceEpoch));
}

std::optional<DDLogFileInfo::FileAttributes> readAttributes(const std::string& path) {
    struct statx info {};
    // STATX_BTIME is only requested; the kernel reports in stx_mask whether it filled the birth
    // time, which is why the mask is tested below.
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &info) != 0) {
        return std::nullopt;
    }
    DDLogFileInfo::FileAttributes attributes;
    attributes.fileSize = info.stx_size;
    attributes.modificationDate = toTimePoint(info.stx_mtime);
    attributes.hasBirthTime = (info.stx_mask & STATX_BTIME) != 0;
    attributes.creationDate =
        attributes.hasBirthTime ? toTimePoint(info.stx_btime) : attributes.modificationDate;
    return attributes;
}

// Where ".archived" stands as a whole extension of the name (not at its start).
std::size_t archivedNameMarkPosition(std::string_view fileName) {
    const std::string_view mark = DDLogFileInfo::kArchivedNameMark;
    // The search starts at 1 so a name beginning with ".archived" is not taken as marked. The mark
    // must end the name or be followed by a dot: "log-0A1B2C.archived.txt" gives 10, while
    // "log-0A1B2C.archivedX.txt" gives npos.
    for (auto at = fileName.find(mark, 1); at != std::string_view::npos;
         at = fileName.find(mark, at + 1)) {
        const auto after = at + mark.size();
        if (after == fileName.size() || fileName[after] == '.') {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string dateText(DDLogFileInfo::Clock::time_point date) {
    return fmt::format("{:%Y-%m-%d %H:%M:%S} +0000",
                       std::chrono::time_point_cast<std::chrono::seconds>(date));
}

} // namespace

std::shared_ptr<DDLogFileInfo>
DDLogFileInfo::logFileWithPath(std::string filePath,
                               std::shared_ptr<ExtendedAttributeStore> attributes) {
    return std::make_shared<DDLogFileInfo>(std::move(filePath), std::move(attributes));
}

DDLogFileInfo::DDLogFileInfo(std::string filePath,
                             std::shared_ptr<ExtendedAttributeStore> attributes)
    : filePath_(std::move(filePath)), attributes_(std::move(attributes)) {
}

const std::string& DDLogFileInfo::fileName() {
    if (!fileName_) {
        fileName_ = std::filesystem::path(filePath_).filename().string();
    }
    return *fileName_;
}

const std::optional<DDLogFileInfo::FileAttributes>& DDLogFileInfo::fileAttributes() {
    if (!fileAttributes_) {
        // An empty optional here can also mean an earlier read failed, so a file that cannot be
        // examined is retried on every call.
        fileAttributes_ = readAttributes(filePath_);
    }
    return fileAttributes_;
}

DDLogFileInfo::Clock::time_point DDLogFileInfo::creationDate() {
    return cachedDate(creationDate_, &FileAttributes::creationDate);
}

DDLogFileInfo::Clock::time_point DDLogFileInfo::modificationDate() {
    return cachedDate(modificationDate_, &FileAttributes::modificationDate);
}

DDLogFileInfo::Clock::time_point
DDLogFileInfo::cachedDate(std::optional<Clock::time_point>& cache,
                          Clock::time_point FileAttributes::*date) {
    if (!cache) {
        const auto& attributes = fileAttributes();
        if (!attributes) {
            return {};
        }
        // The member pointer picks which field of the attributes this cache holds; on failure
        // nothing is cached and the epoch is returned.
        cache = (*attributes).*date;
    }
    return *cache;
}

std::uint64_t DDLogFileInfo::fileSize() {
    // Zero doubles as "not read yet", so an empty file is re-examined on each call.
    if (fileSize_ == 0) {
        if (const auto& attributes = fileAttributes()) {
            fileSize_ = attributes->fileSize;
        }
    }
    return fileSize_;
}

double DDLogFileInfo::age() {
    // When the file cannot be examined the creation date is the epoch, so the age becomes the
    // seconds since the epoch.
    return std::chrono::duration<double>(Clock::now() - creationDate()).count();
}

bool DDLogFileInfo::isArchived() {
    // A zero result from the store counts as the attribute being present; the name mark counts as
    // well, so either form of archiving is recognised.
    return attributes_->get(filePath_, kArchivedAttribute) == 0 || hasArchivedNameMark(fileName());
}

void DDLogFileInfo::setIsArchived(bool archived) {
    if (archived) {
        const int result = attributes_->set(filePath_, kArchivedAttribute, "");
        // Only refusals of user attributes fall back to the name mark; any other error is reported
        // and the file is left without a mark.
        if (result == ENOTSUP || result == EPERM) {
            if (!hasArchivedNameMark(fileName())) {
                renameFile(archivedFileName(fileName()));
            }
        } else if (result != 0) {
            fmt::print(stderr, "DDLogFileInfo: setxattr({}, {}): error = {}\n", kArchivedAttribute,
                       fileName(), result);
        }
        return;
    }
    const int result = attributes_->remove(filePath_, kArchivedAttribute);
    // ENODATA means the attribute was already absent, and ENOTSUP and EPERM mean it could not
    // exist, so none of these are reported.
    if (result != 0 && result != ENODATA && result != ENOTSUP && result != EPERM) {
        fmt::print(stderr, "DDLogFileInfo: removexattr({}, {}): error = {}\n", kArchivedAttribute,
                   fileName(), result);
    }
    if (hasArchivedNameMark(fileName())) {
        renameFile(unarchivedFileName(fileName()));
    }
}

void DDLogFileInfo::reset() {
    fileName_.reset();
    fileAttributes_.reset();
    creationDate_.reset();
    modificationDate_.reset();
    fileSize_ = 0;
}

void DDLogFileInfo::renameFile(const std::string& newFileName) {
    if (newFileName == fileName()) {
        return;
    }
    const std::string newFilePath =
        (std::filesystem::path(filePath_).parent_path() / newFileName).string();
    // rename() would silently replace an existing file; refuse that instead.
    struct stat existing {};
    int error = 0;
    if (lstat(newFilePath.c_str(), &existing) == 0) {
        error = EEXIST;
    } else if (std::rename(filePath_.c_str(), newFilePath.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        fmt::print(stderr, "DDLogFileInfo: Error renaming file ({}): {}\n", fileName(),
                   Error::posix(error, newFilePath).toString());
    }
    filePath_ = newFilePath;
    // Clears every cache, the file name among them, so later getters read from the new path.
    reset();
}

std::weak_ordering DDLogFileInfo::reverseCompareByCreationDate(DDLogFileInfo& other) {
    // The operands are swapped so a newer file compares less: with this file created at 10 and
    // other at 5, 5 <=> 10 is less, and this file sorts first.
    return other.creationDate() <=> creationDate();
}

std::weak_ordering DDLogFileInfo::reverseCompareByModificationDate(DDLogFileInfo& other) {
    return other.modificationDate() <=> modificationDate();
}

std::string DDLogFileInfo::description() {
    std::string attributesText = "(null)";
    if (const auto& attributes = fileAttributes()) {
        attributesText = fmt::format(
            "{{size = {}; creationDate = \"{}\"; modificationDate = \"{}\"; birthTime = {};}}",
            attributes->fileSize, dateText(attributes->creationDate),
            dateText(attributes->modificationDate), attributes->hasBirthTime ? 1 : 0);
    }
    return fmt::format("{{\n    filePath = \"{}\";\n    fileName = \"{}\";\n    fileAttributes = "
                       "{};\n    creationDate = \"{}\";\n    modificationDate = \"{}\";\n    "
                       "fileSize = {};\n    age = {};\n    isArchived = {};\n}}",
                       filePath_, fileName(), attributesText, dateText(creationDate()),
                       dateText(modificationDate()), fileSize(), age(), isArchived() ? 1 : 0);
}

bool DDLogFileInfo::hasArchivedNameMark(std::string_view fileName) {
    return archivedNameMarkPosition(fileName) != std::string_view::npos;
}

std::string DDLogFileInfo::archivedFileName(std::string_view fileName) {
    if (hasArchivedNameMark(fileName)) {
        return std::string(fileName);
    }
    const auto dot = fileName.rfind('.');
    // A name with no dot, or whose only dot leads it, gets the mark appended ("log-0A1B2C" becomes
    // "log-0A1B2C.archived"). Otherwise the mark goes before the last extension ("log-0A1B2C.txt"
    // becomes "log-0A1B2C.archived.txt").
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(fileName) + std::string(kArchivedNameMark);
    }
    return std::string(fileName.substr(0, dot)) + std::string(kArchivedNameMark) +
           std::string(fileName.substr(dot));
}

std::string DDLogFileInfo::unarchivedFileName(std::string_view fileName) {
    if (!hasArchivedNameMark(fileName)) {
        return std::string(fileName);
    }
    const auto mark = archivedNameMarkPosition(fileName);
    // Cuts out the first qualifying mark, so "log-0A1B2C.archived.txt" becomes "log-0A1B2C.txt".
    return std::string(fileName.substr(0, mark)) +
           std::string(fileName.substr(mark + kArchivedNameMark.size()));
}

} // namespace tarvo::logging
