#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvo::logging {

// One log message as the dispatcher hands it to every logger. Immutable once
// built; shared by the dispatcher and the loggers that hold on to it.
class DDLogMessage {
public:
    using Clock = std::chrono::system_clock;
    // An arbitrary value from the caller; the framework never looks inside.
    using Tag = std::shared_ptr<const void>;

    // Bits of `options`: the message keeps its own copy of `file` or
    // `function` instead of pointing at the caller's (static) strings.
    static constexpr std::uint32_t kCopyFile = 1U << 0U;
    static constexpr std::uint32_t kCopyFunction = 1U << 1U;

    // Takes the creating thread's id and name, the current queue's label and
    // the time of the call.
    DDLogMessage(std::string logMsg, std::int32_t logLevel, std::int32_t logFlag,
                 std::int32_t logContext, const char* file, const char* function,
                 std::int32_t lineNumber, Tag tag = nullptr, std::uint32_t options = 0);

    // As above with an explicit `timestamp`.
    DDLogMessage(std::string logMsg, std::int32_t logLevel, std::int32_t logFlag,
                 std::int32_t logContext, const char* file, const char* function,
                 std::int32_t lineNumber, Tag tag, std::uint32_t options,
                 Clock::time_point timestamp);

    DDLogMessage(const DDLogMessage&) = delete;
    DDLogMessage& operator=(const DDLogMessage&) = delete;

    std::int32_t logLevel() const { return logLevel_; }
    std::int32_t logFlag() const { return logFlag_; }
    std::int32_t logContext() const { return logContext_; }
    const std::string& logMsg() const { return logMsg_; }
    Clock::time_point timestamp() const { return timestamp_; }
    // Null when the caller gave none.
    const char* file() const { return file_; }
    const char* function() const { return function_; }
    std::int32_t lineNumber() const { return lineNumber_; }
    // The kernel's id of the creating thread.
    std::uint32_t machThreadID() const { return machThreadID_; }
    // The label of the queue that was current at creation ("" when none).
    const std::string& queueLabel() const { return queueLabel_; }
    const std::string& threadName() const { return threadName_; }
    const Tag& tag() const { return tag_; }
    std::uint32_t options() const { return options_; }

    // machThreadID in lower-case hexadecimal.
    std::string threadID() const;
    // The last component of `file`, without what follows its last ".".
    std::string fileName() const;
    // `function` as a string; nullopt when the caller gave none.
    std::optional<std::string> methodName() const;

private:
    std::int32_t logLevel_;
    std::int32_t logFlag_;
    std::int32_t logContext_;
    std::string logMsg_;
    Clock::time_point timestamp_;
    std::string ownedFile_;
    std::string ownedFunction_;
    const char* file_;
    const char* function_;
    std::int32_t lineNumber_;
    std::uint32_t machThreadID_;
    std::string queueLabel_;
    std::string threadName_;
    Tag tag_;
    std::uint32_t options_;
};

} // namespace tarvo::logging
