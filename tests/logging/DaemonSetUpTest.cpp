/*
 * Runs the lines the daemon uses to set up file logging, with TARVO_ROOT pointing at a temporary
 * folder. It checks that the log file lands in Library/Logs/TarvoLibraryServer under that root. It
 * also checks that the file holds exactly the two lines, each behind a time stamp.
 */
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "logging/DDFileLogger.h"
#include "logging/DDLog.h"
#include "logging/DDLogFileManagerDefault.h"
#include "logging/DDLogMacros.h"
#include "platform/foundation/SystemRoot.h"
#include "tests/logging/LoggingTestSupport.h"

namespace tarvo::logging::test {
namespace {

class DaemonSetUpTest : public DispatcherTest {
protected:
    // The overwrite flag 1 replaces any TARVO_ROOT from the environment, so SystemRoot::resolve in
    // the test body resolves under the temporary folder.
    void SetUp() override { setenv("TARVO_ROOT", root_.path().c_str(), 1); }
    void TearDown() override {
        // The base TearDown removes the file logger, and that removal is what drainLogger then
        // waits for. unsetenv afterwards keeps later tests from resolving paths into the deleted
        // folder.
        DispatcherTest::TearDown();
        // Removal rolls the file on the logger's queue; let it finish before
        // the folder goes.
        if (logger_) {
            drainLogger(logger_);
        }
        unsetenv("TARVO_ROOT");
    }

    TempDirectory root_;
    // Set by the test when it creates the file logger. It stays null if the test stops earlier,
    // and TearDown then skips the drain.
    std::shared_ptr<DDFileLogger> logger_;
};

// The lines a program runs to log to its folder, as the daemon does.
TEST_F(DaemonSetUpTest, LinesOfTheDaemonLogToItsFolderUnderTheSystemRoot) {
    auto logFileManager =
        DDLogFileManagerDefault::create(SystemRoot::resolve("/Library/Logs/TarvoLibraryServer"));
    logFileManager->setMaximumNumberOfLogFiles(7);
    DDLog::addLogger(logger_ = DDFileLogger::create(logFileManager));

    DDLogInfo(LOG_LEVEL_INFO, "Caught SIGHUP: reload shares");
    // Logged with the error flag at INFO level, so it is written. Its argument fills the "{}" to
    // give the "HTTPServer: ..." line.
    DDLogError(LOG_LEVEL_INFO, "{}: Shares.plist file does not exist", "HTTPServer");
    DDLog::flushLog();

    const auto folder = root_.path() / "Library" / "Logs" / "TarvoLibraryServer";
    const auto paths = logFileManager->sortedLogFilePaths();
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_EQ(std::filesystem::path(paths[0]).parent_path(), folder);
    const std::string text = readFile(paths[0]);
    // Matches a stamp such as 2024/01/31 12:00:00:000 followed by two spaces. regex_match needs
    // the whole file to be exactly the two stamped lines.
    const std::string stamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3}  )";
    EXPECT_TRUE(std::regex_match(text, std::regex(stamp + "Caught SIGHUP: reload shares\n" + stamp +
                                                  "HTTPServer: Shares\\.plist file does "
                                                  "not exist\n")))
        << text;
    EXPECT_EQ(logFileManager->maximumNumberOfLogFiles(), 7U);
}

} // namespace
} // namespace tarvo::logging::test
