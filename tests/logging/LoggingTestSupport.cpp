/*
 * Provides helpers shared by the logging tests: a temporary folder, whole-file reading and
 * writing, and a polling wait. It also holds the logger and dispatcher support: draining a
 * logger's queues, resetting the dispatcher after each test, a logger that records messages and
 * add/remove calls, and a gate that callbacks can block on.
 */
#include "tests/logging/LoggingTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvo::logging::test {

TempDirectory::TempDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvo-logging-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern's own buffer, which is why pattern is a
    // mutable string. On failure the test is marked failed and path_ keeps the unreplaced pattern.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
}

TempDirectory::~TempDirectory() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    // Copies the whole stream byte for byte. If the file cannot be opened, nothing is copied and
    // the result is empty.
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so one that already holds returns true without
    // sleeping. Otherwise it is polled every 5 ms until limit has passed.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void drainLogger(const std::shared_ptr<DDLogger>& logger) {
    // The getter runs on the dispatcher's queue and then on the logger's.
    (void)logger->logFormatter();
}

void DispatcherTest::TearDown() {
    // Loggers are removed and the removals flushed before the processor count is restored, so that
    // work does not run under a changed setting.
    DDLog::removeAllLoggers();
    DDLog::flushLog();
    DDLog::setNumProcessors(numProcessors_);
}

void RecordingLogger::logMessage(const std::shared_ptr<const DDLogMessage>& logMessage) {
    // The hook runs outside the lock, so a hook that sleeps or waits on a Gate does not block
    // messages() or texts() from another thread.
    if (beforeLogging) {
        beforeLogging(*logMessage);
    }
    std::lock_guard lock(mutex_);
    messages_.push_back(logMessage);
}

void RecordingLogger::didAddLogger() {
    // Only calls made on the logger's own queue are counted. The tests expect one per add and one
    // per removal.
    if (isOnLoggerQueue()) {
        ++addedOnQueue_;
    }
}

void RecordingLogger::willRemoveLogger() {
    if (isOnLoggerQueue()) {
        ++removedOnQueue_;
    }
}

std::vector<std::shared_ptr<const DDLogMessage>> RecordingLogger::messages() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers can iterate while logging goes on.
    return messages_;
}

std::vector<std::string> RecordingLogger::texts() {
    std::vector<std::string> result;
    for (const auto& message : messages()) {
        result.push_back(message->logMsg());
    }
    return result;
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. The result of wait_for is ignored, so after
    // 30 s the callback proceeds even if the gate is closed.
    opened_.wait_for(lock, std::chrono::seconds(30), [&] { return isOpen_; });
}

void Gate::open() {
    {
        // The flag is set under the lock before notifying, so a waiter checking the predicate
        // cannot miss the opening.
        std::lock_guard lock(mutex_);
        isOpen_ = true;
    }
    opened_.notify_all();
}

} // namespace tarvo::logging::test
