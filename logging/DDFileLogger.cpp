/*
 * Writes each formatted message through one open file descriptor. The descriptor is opened lazily,
 * on the manager's newest unarchived file or on a newly created one. The file is archived through
 * the manager when it passes the size limit, reaches its age limit, or the logger is removed.
 * currentLogFileInfo chooses the file, and currentLogFileHandle opens it and arms the age timer.
 * rollLogFileNow closes and archives the file and clears both fields, so the next message starts
 * over. All of this runs on the logger's queue; the setters reach it through changeOnLoggerQueue.
 */
#include "logging/DDFileLogger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "logging/DDLogFileFormatterDefault.h"
#include "logging/DDLogFileManagerDefault.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTimer.h"

namespace tarvo::logging {

namespace {

// Longer delays than this are never needed before a file is looked at again.
constexpr double kLongestTimerDelaySeconds = 10.0 * 365 * 24 * 60 * 60;

// Loops because write may store fewer bytes than asked. It retries after EINTR and returns quietly
// on any other error, leaving the rest of the line unwritten.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

std::shared_ptr<DDFileLogger> DDFileLogger::create() {
    return create(DDLogFileManagerDefault::create());
}

std::shared_ptr<DDFileLogger>
DDFileLogger::create(std::shared_ptr<DDLogFileManager> logFileManager) {
    // A null manager falls back to the default one, so logFileManager_ is never null afterwards.
    if (!logFileManager) {
        logFileManager = DDLogFileManagerDefault::create();
    }
    // Plain new is used because the constructor is private, which std::make_shared cannot reach.
    return std::shared_ptr<DDFileLogger>(new DDFileLogger(std::move(logFileManager)));
}

DDFileLogger::DDFileLogger(std::shared_ptr<DDLogFileManager> logFileManager)
    : DDAbstractLogger("cocoa.varnel.fileLogger"), logFileManager_(std::move(logFileManager)) {
    // Set directly because nothing else holds the object yet, so no other queue can touch the
    // field.
    formatter_ = std::make_shared<DDLogFileFormatterDefault>();
}

DDFileLogger::~DDFileLogger() {
    if (currentLogFileHandle_ >= 0) {
        fsync(currentLogFileHandle_);
        close(currentLogFileHandle_);
    }
    cancelRollingTimer();
}

std::uint64_t DDFileLogger::maximumFileSize() {
    std::uint64_t value = 0;
    readOnLoggerQueue([&] { value = maximumFileSize_; });
    return value;
}

void DDFileLogger::setMaximumFileSize(std::uint64_t maximumFileSize) {
    changeOnLoggerQueue([this, maximumFileSize] {
        maximumFileSize_ = maximumFileSize;
        // A lowered limit may already be exceeded by the open file, so it is checked now rather
        // than at the next message.
        maybeRollLogFileDueToSize();
    });
}

double DDFileLogger::rollingFrequency() {
    double value = 0;
    readOnLoggerQueue([&] { value = rollingFrequency_; });
    return value;
}

void DDFileLogger::setRollingFrequency(double rollingFrequency) {
    changeOnLoggerQueue([this, rollingFrequency] {
        rollingFrequency_ = rollingFrequency;
        // A lower frequency may already make the open file too old; otherwise the timer is
        // re-armed for the new deadline.
        maybeRollLogFileDueToAge();
    });
}

void DDFileLogger::rollLogFile() {
    changeOnLoggerQueue([this] { rollLogFileNow(); });
}

void DDFileLogger::logMessage(const std::shared_ptr<const DDLogMessage>& logMessage) {
    std::string text;
    // A formatter that returns nullopt suppresses the message entirely; without a formatter the
    // raw message text is written.
    if (formatter_) {
        std::optional<std::string> formatted = formatter_->formatLogMessage(*logMessage);
        if (!formatted) {
            return;
        }
        text = std::move(*formatted);
    } else {
        text = logMessage->logMsg();
    }
    // At most one newline is added: "abc" becomes "abc\n", "abc\n" stays as it is, and an empty
    // message becomes a blank line.
    if (text.empty() || text.back() != '\n') {
        text.push_back('\n');
    }
    const int fd = currentLogFileHandle();
    // No file could be opened, so the message is dropped and the next one tries again.
    if (fd < 0) {
        return;
    }
    writeAll(fd, text);
    // The check follows the write, so a file may pass the limit by its last line. With a limit of
    // 1024, an offset of 1000 and a 100-byte line, the file reaches 1100 bytes and is then rolled.
    maybeRollLogFileDueToSize();
}

void DDFileLogger::willRemoveLogger() {
    rollLogFileNow();
}

void DDFileLogger::flush() {
    if (currentLogFileHandle_ >= 0) {
        fsync(currentLogFileHandle_);
    }
}

std::shared_ptr<DDLogFileInfo> DDFileLogger::currentLogFileInfo() {
    if (currentLogFileInfo_) {
        return currentLogFileInfo_;
    }
    const auto sortedInfos = logFileManager_->sortedLogFileInfos();
    if (!sortedInfos.empty() && !sortedInfos.front()->isArchived()) {
        const std::shared_ptr<DDLogFileInfo>& newest = sortedInfos.front();
        // With the defaults, a file of exactly 1,048,576 bytes is already too large, and one
        // exactly 86,400 seconds old is already too old.
        const bool tooLarge = maximumFileSize_ > 0 && newest->fileSize() >= maximumFileSize_;
        const bool tooOld = rollingFrequency_ > 0 && newest->age() >= rollingFrequency_;
        if (!tooLarge && !tooOld) {
            currentLogFileInfo_ = newest;
        } else {
            // The unusable leftover is archived here so the manager can handle it, and a fresh
            // file is created below.
            newest->setIsArchived(true);
            logFileManager_->didArchiveLogFile(newest->filePath());
        }
    }
    if (!currentLogFileInfo_) {
        currentLogFileInfo_ =
            logFileManager_->logFileInfoForPath(logFileManager_->createNewLogFile());
    }
    return currentLogFileInfo_;
}

int DDFileLogger::currentLogFileHandle() {
    if (currentLogFileHandle_ >= 0) {
        return currentLogFileHandle_;
    }
    const std::string path = currentLogFileInfo()->filePath();
    // O_APPEND makes every write land at the current end of the file.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        // Choose again next time: the file may be gone for good, and a new
        // one must then take its place.
        currentLogFileInfo_.reset();
        return -1;
    }
    // Seeking to the end makes the SEEK_CUR offset used by the size check equal the file's size
    // even before the first write.
    lseek(fd, 0, SEEK_END);
    currentLogFileHandle_ = fd;
    scheduleTimerToRollLogFileDueToAge();
    return currentLogFileHandle_;
}

void DDFileLogger::rollLogFileNow() {
    // Nothing open means nothing to archive. Because the handle is set only after
    // currentLogFileInfo_ is, an open handle guarantees the info used below is set.
    if (currentLogFileHandle_ < 0) {
        return;
    }
    fsync(currentLogFileHandle_);
    close(currentLogFileHandle_);
    currentLogFileHandle_ = -1;
    currentLogFileInfo_->setIsArchived(true);
    logFileManager_->didRollAndArchiveLogFile(currentLogFileInfo_->filePath());
    currentLogFileInfo_.reset();
    cancelRollingTimer();
}

void DDFileLogger::maybeRollLogFileDueToSize() {
    if (maximumFileSize_ == 0 || currentLogFileHandle_ < 0) {
        return;
    }
    // The offset after appending equals the file's size, which avoids a stat call per message.
    const off_t offset = lseek(currentLogFileHandle_, 0, SEEK_CUR);
    if (offset >= 0 && static_cast<std::uint64_t>(offset) >= maximumFileSize_) {
        rollLogFileNow();
    }
}

void DDFileLogger::maybeRollLogFileDueToAge() {
    if (rollingFrequency_ > 0 && currentLogFileInfo_ &&
        currentLogFileInfo_->age() >= rollingFrequency_) {
        rollLogFileNow();
    } else {
        scheduleTimerToRollLogFileDueToAge();
    }
}

void DDFileLogger::scheduleTimerToRollLogFileDueToAge() {
    cancelRollingTimer();
    // The negated test also treats a NaN frequency as "off".
    if (!currentLogFileInfo_ || !(rollingFrequency_ > 0)) {
        return;
    }
    // Example: a frequency of 86400 and an age of 86000 fire in 400 s, while an age of 90000
    // clamps to 0 and fires at once. The upper bound keeps the nanosecond conversion in range.
    const double delaySeconds =
        std::clamp(rollingFrequency_ - currentLogFileInfo_->age(), 0.0, kLongestTimerDelaySeconds);
    rollingTimer_ = dispatch::DispatchTimer::create(loggerQueue());
    // The weak pointer keeps the timer from holding the logger alive. The handler runs on the
    // logger's queue and re-arms itself if the file is not yet old enough.
    rollingTimer_->setEventHandler([weakSelf = weak_from_this()] {
        if (auto self = std::static_pointer_cast<DDFileLogger>(weakSelf.lock())) {
            self->maybeRollLogFileDueToAge();
        }
    });
    rollingTimer_->schedule(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(delaySeconds)));
    rollingTimer_->resume();
}

void DDFileLogger::cancelRollingTimer() {
    if (rollingTimer_) {
        // Cancelled before release, so an already scheduled handler does not fire for a file that
        // has been closed.
        rollingTimer_->cancel();
        rollingTimer_.reset();
    }
}

} // namespace tarvo::logging
