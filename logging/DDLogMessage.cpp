/*
 * Builds a log message that records the caller's text, level, flag, context and source location.
 * It also records the constructing thread's id, name and dispatch queue label, plus a timestamp.
 * Because these are read in the constructor, they describe the logging caller, not whichever
 * thread later writes the message.
 */
#include "logging/DDLogMessage.h"

#include <pthread.h>
#include <string_view>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/dispatch/DispatchQueue.h"

namespace tarvo::logging {

namespace {

std::string currentThreadName() {
    char name[64] = {};
    // An empty name stands in when the thread name cannot be read.
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
        return {};
    }
    return name;
}

// A thread's id never changes; asking the kernel once per thread is enough.
std::uint32_t currentThreadID() {
    static thread_local const auto id = static_cast<std::uint32_t>(gettid());
    return id;
}

std::string currentQueueLabel() {
    const dispatch::DispatchQueue* queue = dispatch::DispatchQueue::current();
    // Empty when the caller is not running on a dispatch queue.
    return queue != nullptr ? queue->label() : std::string();
}

} // namespace

DDLogMessage::DDLogMessage(std::string logMsg, std::int32_t logLevel, std::int32_t logFlag,
                           std::int32_t logContext, const char* file, const char* function,
                           std::int32_t lineNumber, Tag tag, std::uint32_t options)
    : DDLogMessage(std::move(logMsg), logLevel, logFlag, logContext, file, function, lineNumber,
                   std::move(tag), options, Clock::now()) {
}

DDLogMessage::DDLogMessage(std::string logMsg, std::int32_t logLevel, std::int32_t logFlag,
                           std::int32_t logContext, const char* file, const char* function,
                           std::int32_t lineNumber, Tag tag, std::uint32_t options,
                           Clock::time_point timestamp)
    : logLevel_(logLevel), logFlag_(logFlag), logContext_(logContext), logMsg_(std::move(logMsg)),
      timestamp_(timestamp), file_(file), function_(function), lineNumber_(lineNumber),
      machThreadID_(currentThreadID()), queueLabel_(currentQueueLabel()),
      threadName_(currentThreadName()), tag_(std::move(tag)), options_(options) {
    if ((options_ & kCopyFile) != 0 && file != nullptr) {
        // With kCopyFile the text is copied into the message and file_ is repointed at the copy,
        // so the pointer no longer depends on the caller's string staying alive.
        ownedFile_ = file;
        file_ = ownedFile_.c_str();
    }
    if ((options_ & kCopyFunction) != 0 && function != nullptr) {
        ownedFunction_ = function;
        function_ = ownedFunction_.c_str();
    }
}

std::string DDLogMessage::threadID() const {
    // Hexadecimal with no prefix: id 4660 prints "1234".
    return fmt::format("{:x}", machThreadID_);
}

std::string DDLogMessage::fileName() const {
    if (file_ == nullptr) {
        return {};
    }
    std::string_view name(file_);
    // Drops the directory and the last extension: "src/logging/DDLog.cpp" becomes "DDLog".
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::optional<std::string> DDLogMessage::methodName() const {
    if (function_ == nullptr) {
        // Nullopt rather than an empty string when no function was given.
        return std::nullopt;
    }
    return std::string(function_);
}

} // namespace tarvo::logging
