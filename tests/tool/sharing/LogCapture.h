/*
 * Captures log output for tests. install() creates a LogCapture and registers it as the TRLogger
 * shared logger's additional logger, and every line handed to log() is stored with its level. The
 * stored lines are guarded by a mutex, so they can be logged from any thread while queries run.
 * The queries are count, levelOf and all.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/TRLogger.h"

namespace tarvo::tool {

// Collects every line the facade hands its additional logger while it lives.
class LogCapture : public support::TRLogReceiver, public std::enable_shared_from_this<LogCapture> {
public:
    static std::shared_ptr<LogCapture> install() {
        auto capture = std::make_shared<LogCapture>();
        support::TRLogger::sharedLogger().setAdditionalLogger(capture);
        return capture;
    }

    // The first argument is ignored; only the level and the text are kept.
    void log(const void*, int level, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(message)});
    }

    // How many lines equal `message` exactly.
    std::size_t count(const std::string& message) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(lines_.begin(), lines_.end(),
                          [&](const auto& line) { return line.second == message; }));
    }

    // The level of the first line equal to `message`, or -1.
    int levelOf(const std::string& message) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.second == message) {
                return line.first;
            }
        }
        return -1;
    }

    // Formats each line as level, space, text and newline; for example level 3 and "x" give "3
    // x\n".
    std::string all() const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& line : lines_) {
            text += std::to_string(line.first) + " " + line.second + "\n";
        }
        return text;
    }

private:
    // It is mutable so that the const queries can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

} // namespace tarvo::tool
