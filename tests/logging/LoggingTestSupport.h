#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/DDAbstractLogger.h"
#include "logging/DDLog.h"

namespace tarvo::logging::test {

// A fresh folder under the temporary directory, removed with its contents.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// Polls `condition` every few milliseconds for at most `limit`.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// Waits until everything queued for `logger` so far (through the dispatcher
// and on its own queue) has run.
void drainLogger(const std::shared_ptr<DDLogger>& logger);

// Leaves the dispatcher as a test found it: no loggers, the host's
// processor count.
class DispatcherTest : public ::testing::Test {
protected:
    void TearDown() override;

private:
    unsigned numProcessors_ = DDLog::numProcessors();
};

// Keeps every message it is given, with a hook that runs first.
class RecordingLogger : public DDAbstractLogger {
public:
    explicit RecordingLogger(std::string name = "RecordingLogger")
        : DDAbstractLogger(std::move(name)) {}

    void logMessage(const std::shared_ptr<const DDLogMessage>& logMessage) override;
    void didAddLogger() override;
    void willRemoveLogger() override;

    std::vector<std::shared_ptr<const DDLogMessage>> messages();
    std::vector<std::string> texts();
    // Calls of didAddLogger/willRemoveLogger that ran on the logger's queue.
    int addedOnQueue() const { return addedOnQueue_; }
    int removedOnQueue() const { return removedOnQueue_; }

    std::function<void(const DDLogMessage&)> beforeLogging;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<const DDLogMessage>> messages_;
    std::atomic<int> addedOnQueue_{0};
    std::atomic<int> removedOnQueue_{0};
};

// A gate that logger callbacks wait on until a test opens it (or a generous
// time has passed, so that a failing test cannot hang).
class Gate {
public:
    void wait();
    void open();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool isOpen_ = false;
};

} // namespace tarvo::logging::test
