/*
 * Maintains one log folder. Listings scan it for names passing isLogFile and wrap each one in a
 * DDLogFileInfo that shares the manager's attribute store; sorted listings order those infos
 * newest first by creation date. createNewLogFile creates a randomly named file exclusively,
 * retrying until its creation date passes every existing file's, then runs deleteOldLogFiles.
 * Changing the atomic limit queues a deletion pass on the logging queue.
 */
#include "logging/DDLogFileManagerDefault.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <uuid/uuid.h>

#include "logging/DDLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SystemRoot.h"

namespace tarvo::logging {

namespace {

namespace fs = std::filesystem;

// How long a new file may wait for the file system's clock to pass the
// creation date of the newest existing file (its timestamps are coarse, a few
// milliseconds).
constexpr auto kCreationTickWait = std::chrono::milliseconds(1);
// Up to 50 waits of 1 ms each, about 50 ms in all, before a new file is kept even if its date ties
// the newest.
constexpr int kMaximumCreationTickWaits = 50;
constexpr int kMaximumNameAttempts = 1000;

bool pathExists(const std::string& path) {
    struct stat existing {};
    return lstat(path.c_str(), &existing) == 0;
}

} // namespace

std::shared_ptr<DDLogFileManagerDefault> DDLogFileManagerDefault::create() {
    return create(defaultLogsDirectory());
}

std::shared_ptr<DDLogFileManagerDefault>
DDLogFileManagerDefault::create(std::string logsDirectory,
                                std::shared_ptr<ExtendedAttributeStore> attributes) {
    // The constructor is private and both create overloads wrap it in a shared_ptr, so
    // weak_from_this() can lock in setMaximumNumberOfLogFiles.
    return std::shared_ptr<DDLogFileManagerDefault>(
        new DDLogFileManagerDefault(std::move(logsDirectory), std::move(attributes)));
}

DDLogFileManagerDefault::DDLogFileManagerDefault(std::string logsDirectory,
                                                 std::shared_ptr<ExtendedAttributeStore> attributes)
    : logsDirectory_(std::move(logsDirectory)), attributes_(std::move(attributes)) {
}

std::string DDLogFileManagerDefault::defaultLogsDirectory() {
    fs::path library = SystemRoot::homeDirectory();
    // With no home directory the folder goes under the temporary directory with no "Library"
    // level, for example "/tmp/Logs/<program>".
    if (library.empty()) {
        std::error_code error;
        library = fs::temp_directory_path(error);
    } else {
        library /= "Library";
    }
    return (library / "Logs" / program_invocation_short_name).string();
}

bool DDLogFileManagerDefault::isLogFile(std::string_view fileName) {
    constexpr std::string_view kPrefix = "log-";
    constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    if (!fileName.starts_with(kPrefix) || fileName.size() < kPrefix.size() + 6) {
        return false;
    }
    // Characters 4 to 9 must all be upper-case hexadecimal: "log-0A1B2C.txt" passes,
    // "log-0a1b2c.txt" does not.
    return std::all_of(fileName.begin() + 4, fileName.begin() + 10,
                       [&](char c) { return kHexDigits.find(c) != std::string_view::npos; });
}

std::string DDLogFileManagerDefault::logsDirectory() {
    std::error_code error;
    if (!fs::exists(logsDirectory_, error)) {
        fs::create_directories(logsDirectory_, error);
        if (error) {
            fmt::print(stderr, "DDFileLogManagerDefault: Error creating logsDirectory: {}\n",
                       Error::posix(error.value(), logsDirectory_).toString());
        }
    }
    return logsDirectory_;
}

std::vector<std::string> DDLogFileManagerDefault::unsortedLogFilePaths() {
    const fs::path directory = logsDirectory();
    std::vector<std::string> paths;
    std::error_code error;
    // Iteration stops quietly at the first error and returns what was gathered so far; a missing
    // folder gives an empty list.
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (isLogFile(name)) {
            paths.push_back((directory / name).string());
        }
    }
    return paths;
}

std::vector<std::string> DDLogFileManagerDefault::unsortedLogFileNames() {
    std::vector<std::string> names;
    for (const std::string& path : unsortedLogFilePaths()) {
        names.push_back(fs::path(path).filename().string());
    }
    return names;
}

std::vector<std::shared_ptr<DDLogFileInfo>> DDLogFileManagerDefault::unsortedLogFileInfos() {
    std::vector<std::shared_ptr<DDLogFileInfo>> infos;
    for (const std::string& path : unsortedLogFilePaths()) {
        infos.push_back(logFileInfoForPath(path));
    }
    return infos;
}

std::vector<std::string> DDLogFileManagerDefault::sortedLogFilePaths() {
    std::vector<std::string> paths;
    for (const auto& info : sortedLogFileInfos()) {
        paths.push_back(info->filePath());
    }
    return paths;
}

std::vector<std::string> DDLogFileManagerDefault::sortedLogFileNames() {
    std::vector<std::string> names;
    for (const auto& info : sortedLogFileInfos()) {
        names.push_back(info->fileName());
    }
    return names;
}

std::vector<std::shared_ptr<DDLogFileInfo>> DDLogFileManagerDefault::sortedLogFileInfos() {
    auto infos = unsortedLogFileInfos();
    std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) {
        return a->reverseCompareByCreationDate(*b) < 0;
    });
    return infos;
}

std::string DDLogFileManagerDefault::newLogFileName() const {
    uuid_t uuid;
    uuid_generate(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    // uuid_unparse_upper writes 36 characters and a terminator; the first six are upper-case
    // hexadecimal, so the name always passes isLogFile.
    return fmt::format("log-{}.txt", std::string_view(text, 6));
}

std::string DDLogFileManagerDefault::createNewLogFile() {
    const fs::path directory = logsDirectory();
    std::optional<DDLogFileInfo::Clock::time_point> newestExisting;
    for (const auto& info : unsortedLogFileInfos()) {
        if (info->fileAttributes()) {
            // The first examinable file seeds the maximum; files that cannot be examined are left
            // out.
            newestExisting =
                std::max(newestExisting.value_or(info->creationDate()), info->creationDate());
        }
    }

    std::string path;
    int tickWaits = 0;
    for (int attempt = 0; attempt < kMaximumNameAttempts; ++attempt) {
        const std::string name = newLogFileName();
        path = (directory / name).string();
        // A free name must also be free in its archived form, or archiving by rename would later
        // find the target already taken.
        if (pathExists((directory / DDLogFileInfo::archivedFileName(name)).string())) {
            continue;
        }
        // O_EXCL makes creation fail with EEXIST rather than open a file that was made under the
        // same name in the meantime.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        close(fd);
        if (newestExisting && tickWaits < kMaximumCreationTickWaits &&
            DDLogFileInfo(path, attributes_).creationDate() <= *newestExisting) {
            unlink(path.c_str());
            ++tickWaits;
            std::this_thread::sleep_for(kCreationTickWait);
            continue;
        }
        break;
    }
    deleteOldLogFiles();
    return path;
}

unsigned DDLogFileManagerDefault::maximumNumberOfLogFiles() const {
    return maximumNumberOfLogFiles_.load();
}

void DDLogFileManagerDefault::setMaximumNumberOfLogFiles(unsigned maximumNumberOfLogFiles) {
    // exchange returns the old value atomically, so an unchanged limit queues nothing.
    const unsigned previous = maximumNumberOfLogFiles_.exchange(maximumNumberOfLogFiles);
    if (previous == maximumNumberOfLogFiles) {
        return;
    }
    if (auto self = weak_from_this().lock()) {
        // Capturing the shared pointer keeps the manager alive until the queued pass runs.
        DDLog::loggingQueue()->async([self] { self->deleteOldLogFiles(); });
    }
}

std::shared_ptr<DDLogFileInfo>
DDLogFileManagerDefault::logFileInfoForPath(const std::string& logFilePath) {
    return DDLogFileInfo::logFileWithPath(logFilePath, attributes_);
}

void DDLogFileManagerDefault::deleteOldLogFiles() {
    const unsigned maximum = maximumNumberOfLogFiles_.load();
    if (maximum == 0) {
        return;
    }
    auto infos = sortedLogFileInfos();
    if (!infos.empty() && !infos.front()->isArchived()) {
        // The newest file counts as the one being written unless it is archived, so it is dropped
        // from the candidates and never counts against the limit.
        infos.erase(infos.begin());
    }
    // With a limit of 5 and seven candidates left, indices 5 and 6 (the two oldest) are removed;
    // removal errors are ignored.
    for (std::size_t i = maximum; i < infos.size(); ++i) {
        std::error_code ignored;
        fs::remove(infos[i]->filePath(), ignored);
    }
}

} // namespace tarvo::logging
