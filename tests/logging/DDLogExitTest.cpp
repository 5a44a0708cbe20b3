/*
 * Checks that messages still queued at process exit reach the log file. The test re-runs its own
 * executable as a child with an environment variable naming a temporary directory. The child sees
 * the variable, logs 200 slowly formatted info messages and calls exit at once. The parent waits
 * for a clean exit, then requires one log file holding all 200 lines.
 */
#include <algorithm>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "logging/DDFileLogger.h"
#include "logging/DDLog.h"
#include "logging/DDLogFileManagerDefault.h"
#include "logging/DDLogMacros.h"
#include "tests/logging/LoggingTestSupport.h"

extern char** environ;

namespace tarvo::logging::test {
namespace {

// Its presence in the environment is what puts the test into child mode.
constexpr const char* kChildDirectoryVariable = "TARVO_LOGGING_EXIT_TEST_DIRECTORY";
constexpr int kMessages = 200;

struct SlowFormatter : DDLogFormatter {
    std::optional<std::string> formatLogMessage(const DDLogMessage& message) override {
        // One millisecond per message keeps most of the 200 messages queued when exit is called.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return message.logMsg();
    }
};

// In the child: queue messages that take a while to write, then exit at once.
[[noreturn]] void logAndExit(const char* directory) {
    auto logger = DDFileLogger::create(DDLogFileManagerDefault::create(directory));
    logger->setLogFormatter(std::make_shared<SlowFormatter>());
    DDLog::addLogger(logger);
    for (int i = 0; i < kMessages; ++i) {
        DDLogInfo(LOG_LEVEL_INFO, "line {}", i);
    }
    // std::exit runs the process's exit handlers, so the test passes only if queued messages are
    // written during that shutdown.
    std::exit(0);
}

TEST(DDLogExitTest, MessagesQueuedWhenTheProgramExitsReachTheFile) {
    if (const char* directory = std::getenv(kChildDirectoryVariable)) {
        logAndExit(directory);
    }
    TempDirectory dir;
    // The variable goes first and the parent's environment is copied after it; envp points into
    // these strings, which must outlive posix_spawn.
    std::vector<std::string> environment{std::string(kChildDirectoryVariable) + "=" +
                                         dir.path().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // On Linux this path names the running executable; the filter makes the child run only this
    // test, which branches straight to logAndExit.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=DDLogExitTest.*";
    char* argv[] = {program.data(), filter.data(), nullptr};

    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A signal or abnormal end in the child fails here before any file is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const auto paths = DDLogFileManagerDefault::create(dir.path().string())->sortedLogFilePaths();
    ASSERT_EQ(paths.size(), 1U);
    const std::string text = readFile(paths[0]);
    // Exactly 200 newlines, and the last queued line is present.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kMessages);
    EXPECT_NE(text.find(fmt::format("line {}\n", kMessages - 1)), std::string::npos);
}

} // namespace
} // namespace tarvo::logging::test
