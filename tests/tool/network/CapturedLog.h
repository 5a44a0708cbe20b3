#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/TRLogReceiver.h"
#include "support/TRLogger.h"

namespace tarvo::tool {

// Collects the lines handed to it; installed as the shared logger's
// additional logger for its lifetime when `attach` is set.
class CapturedLog : public support::TRLogReceiver {
public:
    void log(const void*, int level, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(message)});
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        for (const auto& line : lines_) {
            result.push_back(line.second);
        }
        return result;
    }
    std::vector<std::pair<int, std::string>> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

// The shared logger's additional logger for one test.
struct AdditionalLog {
    std::shared_ptr<CapturedLog> log = std::make_shared<CapturedLog>();
    AdditionalLog() { support::TRLogger::sharedLogger().setAdditionalLogger(log); }
    ~AdditionalLog() { support::TRLogger::sharedLogger().setAdditionalLogger({}); }
};

} // namespace tarvo::tool
