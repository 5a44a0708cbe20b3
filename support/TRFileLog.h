#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarvo::support {

// The facade's binding to the logging framework: it owns the rolling file
// logger (one file a day, 7 files kept, in the file manager's default
// folder), registers it with the dispatcher and hands lines to it.
class TRFileLog {
public:
    static constexpr int kFlagError = 1;
    static constexpr int kFlagWarning = 2;
    static constexpr int kFlagInfo = 4;
    static constexpr int kFlagDebug = 8;
    static constexpr int kFacadeLevel = kFlagError | kFlagWarning;
    static constexpr int kLevelAll = -1; // every bit set
    static constexpr double kRollingFrequency = 86400;
    static constexpr unsigned kMaximumNumberOfLogFiles = 7;

    TRFileLog();
    ~TRFileLog();
    TRFileLog(const TRFileLog&) = delete;
    TRFileLog& operator=(const TRFileLog&) = delete;

    // Logs `message` with context 0; synchronously waits until it is written.
    void send(bool synchronous, int flag, int level, std::string message);
    void flush();
    std::vector<std::string> logFilePaths() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarvo::support
