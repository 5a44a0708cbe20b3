#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/TRLogReceiver.h"

namespace tarvo::support {

class TRFileLog;

// The logging facade of the tool and the installer. Lines at or below the
// threshold go to the logging framework (a daily rolling file logger that
// keeps 7 files) and to the console (standard error) as "<Label> message".
class TRLogger : public TRLogReceiver {
public:
    static constexpr int kAlways = 0;
    static constexpr int kAlert = 1;
    static constexpr int kError = 3;
    static constexpr int kWarning = 4;
    static constexpr int kInfo = 5;
    static constexpr int kDebug = 7;
    static constexpr int kThreshold = kWarning;

    // The one instance, made on first use; it registers its file logger.
    static TRLogger& sharedLogger();

    // Emits the line when `level` is at or below the threshold.
    void log(const void* caller, int level, std::string_view message) override;

    // Emits the line whatever the threshold: to the framework, then to the
    // console as the bare message.
    void logDirect(const void* caller, int level, std::string_view message);

    // Logs to this logger and then to the additional logger, if there is one.
    void logWithAdditional(const void* caller, int level, std::string_view message);

    // The paths of the current log files, newest first, after a flush.
    std::vector<std::string> logFileList();

    // Waits until every line logged so far is written.
    void flush();

    std::shared_ptr<TRLogReceiver> additionalLogger() const;
    void setAdditionalLogger(std::weak_ptr<TRLogReceiver> logger);

    ~TRLogger() override;
    TRLogger(const TRLogger&) = delete;
    TRLogger& operator=(const TRLogger&) = delete;

private:
    TRLogger();
    std::unique_ptr<TRFileLog> fileLog_;
    mutable std::mutex mutex_;
    std::weak_ptr<TRLogReceiver> additionalLogger_;
};

} // namespace tarvo::support
