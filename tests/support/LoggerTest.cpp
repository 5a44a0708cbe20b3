/*
 * Tests the shared logger: which levels reach the log files and standard error, where the log
 * files lie under the temporary HOME, and that an additional receiver is held only weakly.
 * consoleOf captures standard error by pointing descriptor 2 at a file while a callable runs, then
 * restores it. logFiles joins the current log files so a test can search them for a message.
 */
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TRLog.h"
#include "support/TRLogger.h"
#include "tests/support/TestProcess.h"

namespace tarvo::support {
namespace {

// The facade logs to the default log folder under $HOME.
const testing::TempHome home;

class LoggerTest : public ::testing::Test {
protected:
    // What `log` wrote to standard error.
    template <typename Log> std::string consoleOf(Log&& log) {
        auto path = home.path() / "stderr.txt";
        // Flushing before the redirect keeps earlier buffered output out of the capture.
        std::fflush(stderr);
        // A duplicate of the real standard error, used to restore it afterwards.
        int saved = dup(STDERR_FILENO);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDERR_FILENO);
        // Descriptor 2 now refers to the file, so this second descriptor is no longer needed.
        // O_TRUNC gives each capture a fresh file.
        close(file);
        log();
        // Flushed again before restoring so that everything `log` buffered ends up in the file.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        return testing::readFile(path);
    }

    // Everything in the current log files, after a flush.
    static std::string logFiles() {
        std::string text;
        for (const auto& path : TRLogger::sharedLogger().logFileList()) {
            text += testing::readFile(path);
        }
        return text;
    }
};

TEST_F(LoggerTest, LevelsReachTheFileAndTheConsoleAsTheThresholdSays) {
    struct Case {
        bool direct;
        int level;
        bool toFile;
        std::string console; // "" when nothing reaches the console
    };
    // Through log, levels 2, 5 and 7 reach neither the files nor the console, and the rest are
    // tagged on the console. logDirect writes the bare message to both at any level, 9 included.
    const Case cases[] = {
        {false, 0, true, "<Alert> message-0\n"},
        {false, 1, true, "<Alert> message-1\n"},
        {false, 2, false, ""},
        {false, 3, true, "<Error> message-3\n"},
        {false, 4, true, "<Warning> message-4\n"},
        {false, 5, false, ""},
        {false, 7, false, ""},
        {true, 5, true, "direct-5\n"},
        {true, 7, true, "direct-7\n"},
        {true, 9, true, "direct-9\n"},
    };
    for (const auto& c : cases) {
        // Each message is unique, so text from earlier cases in the log files cannot satisfy a
        // later case's search.
        std::string message = (c.direct ? "direct-" : "message-") + std::to_string(c.level);
        SCOPED_TRACE(message);
        auto& logger = TRLogger::sharedLogger();
        std::string console = consoleOf([&] {
            if (c.direct) {
                logger.logDirect(nullptr, c.level, message);
            } else {
                logger.log(nullptr, c.level, message);
            }
        });
        EXPECT_EQ(console, c.console);
        EXPECT_EQ(logFiles().find(message) != std::string::npos, c.toFile);
    }
}

TEST_F(LoggerTest, LogFilesLieInTheDefaultFolderOfTheHome) {
    TRLog::error("a line for the file");
    auto files = TRLogger::sharedLogger().logFileList();
    ASSERT_FALSE(files.empty());
    // Two parents up, because the files lie in a subfolder of Library/Logs.
    EXPECT_EQ(std::filesystem::path(files.front()).parent_path().parent_path(),
              home.path() / "Library/Logs");
}

class RecordingReceiver : public TRLogReceiver {
public:
    // Records "level message", so kDebug shows up as "7 to both".
    void log(const void*, int level, std::string_view message) override {
        lines.push_back(std::to_string(level) + " " + std::string(message));
    }
    std::vector<std::string> lines;
};

TEST_F(LoggerTest, TheAdditionalLoggerIsHeldWeakly) {
    auto& logger = TRLogger::sharedLogger();
    auto receiver = std::make_shared<RecordingReceiver>();
    logger.setAdditionalLogger(receiver);
    consoleOf([&] { logger.logWithAdditional(nullptr, TRLogger::kDebug, "to both"); });
    EXPECT_EQ(receiver->lines, std::vector<std::string>{"7 to both"});

    // Drops the only strong reference. The logger must then report no additional logger, and the
    // next call must not reach the destroyed receiver.
    receiver.reset();
    EXPECT_EQ(logger.additionalLogger(), nullptr);
    // Wrapped in consoleOf only to keep the console line out of the test output.
    consoleOf([&] { logger.logWithAdditional(nullptr, TRLogger::kDebug, "to one"); });
}

} // namespace
} // namespace tarvo::support
