/*
 * Tests the file logger end to end by building a default file manager over a temporary logs
 * directory, putting a file logger on it, logging through the macros and reading back the files
 * the manager lists, newest first. Each test calls start before it logs. TearDown removes and
 * drains the logger before the dispatcher fixture's own teardown, so queued writes and the archive
 * made on removal are done by then. Parameterized suites cover the size at which a file rolls, how
 * many archived files survive under each attribute store, and when an existing file is reused at
 * start.
 */
#include "logging/DDFileLogger.h"

#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "logging/DDLog.h"
#include "logging/DDLogFileFormatterDefault.h"
#include "logging/DDLogFileManagerDefault.h"
#include "logging/DDLogMacros.h"
#include "tests/logging/LoggingTestSupport.h"
#include "tests/logging/RefusingAttributeStore.h"

namespace tarvo::logging::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The six characters that name a file, which an archived mark kept in the
// name leaves as they are.
std::string fileId(const std::string& path) {
    // Skips the four-character "log-" prefix and keeps the next six, so "log-0A1B2C.archived.txt"
    // and "log-0A1B2C.txt" both give "0A1B2C".
    return fs::path(path).filename().string().substr(4, 6);
}

class DDFileLoggerTest : public DispatcherTest {
protected:
    void SetUp() override { makeLogger(); }

    void TearDown() override {
        stop();
        DispatcherTest::TearDown();
    }

    // SetUp builds with the system store; a test may call this again, before start, to swap in a
    // manager and logger over another store.
    void makeLogger(
        std::shared_ptr<ExtendedAttributeStore> attributes = ExtendedAttributeStore::system()) {
        manager_ = DDLogFileManagerDefault::create(logsDirectory_.string(), std::move(attributes));
        logger_ = DDFileLogger::create(manager_);
    }

    // Registers the logger; the raw text is written when `plain`.
    void start(bool plain = true) {
        if (plain) {
            // With no formatter the logger writes the bare message text, which is what the tests'
            // expected contents assume.
            logger_->setLogFormatter(nullptr);
        }
        DDLog::addLogger(logger_);
    }

    void stop() {
        DDLog::removeLogger(logger_);
        // Draining after removal makes the archive that removal performs visible to the assertions
        // that follow.
        drainLogger(logger_);
    }

    void roll() {
        logger_->rollLogFile();
        // Drained so the rolled file is already archived when the test lists files.
        drainLogger(logger_);
    }

    // Index 0 is the newest file, which is the live one while the logger has a file open.
    std::vector<std::shared_ptr<DDLogFileInfo>> files() { return manager_->sortedLogFileInfos(); }

    TempDirectory root_;
    fs::path logsDirectory_ = root_.path() / "Library" / "Logs" / "TarvoLibraryServer";
    std::shared_ptr<DDLogFileManagerDefault> manager_;
    std::shared_ptr<DDFileLogger> logger_;
};

TEST_F(DDFileLoggerTest, WritesDefaultFormattedLinesToANewFile) {
    start(false);
    DDLogError(LOG_LEVEL_ERROR, "{}: Shares.plist file does not exist", "HTTPServer");
    // Listed with no flush: an error-level call has written its line before it returns.
    const auto logFiles = files();
    ASSERT_EQ(logFiles.size(), 1U);
    EXPECT_FALSE(logFiles[0]->isArchived());
    const std::string text = readFile(logFiles[0]->filePath());
    // The default line is a local date and time to the millisecond, two blanks, the text and a
    // single newline that the logger adds.
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3}  )"
                                          R"(HTTPServer: Shares\.plist file does not exist\n)")))
        << text;
}

TEST_F(DDFileLoggerTest, ATextEndingInANewlineGetsNoSecondOne) {
    start();
    // "" still gets a newline; "ends\n" and "two\n\n" keep what they have and get none added.
    for (const char* text : {"plain", "ends\n", "", "two\n\n"}) {
        DDLogError(LOG_LEVEL_ERROR, "{}", text);
    }
    EXPECT_EQ(readFile(files().at(0)->filePath()), "plain\nends\n\ntwo\n\n");
}

TEST_F(DDFileLoggerTest, AFormatterThatDropsAMessageWritesNothing) {
    struct DropAll : DDLogFormatter {
        std::optional<std::string> formatLogMessage(const DDLogMessage&) override {
            return std::nullopt;
        }
    };
    auto dropAll = std::make_shared<DropAll>();
    // Set directly rather than through start, which would reset the formatter to null.
    logger_->setLogFormatter(dropAll);
    DDLog::addLogger(logger_);
    DDLogError(LOG_LEVEL_ERROR, "dropped");
    EXPECT_EQ(logger_->logFormatter(), dropAll);
    // Nothing was written, so no file was created either.
    EXPECT_TRUE(files().empty());
}

TEST_F(DDFileLoggerTest, AnErrorIsInTheFileWhenTheCallReturns) {
    // The 50 ms delay keeps the info message in the queue while the error call is made.
    struct SlowFormatter : DDLogFormatter {
        std::optional<std::string> formatLogMessage(const DDLogMessage& message) override {
            std::this_thread::sleep_for(50ms);
            return message.logMsg();
        }
    };
    logger_->setLogFormatter(std::make_shared<SlowFormatter>());
    DDLog::addLogger(logger_);
    DDLogInfo(LOG_LEVEL_INFO, "first");
    // The error must not return until the queued info line and its own line are both in the file,
    // in that order.
    DDLogError(LOG_LEVEL_ERROR, "second");
    EXPECT_EQ(readFile(files().at(0)->filePath()), "first\nsecond\n");
}

TEST_F(DDFileLoggerTest, FlushWritesEverythingQueued) {
    start();
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        DDLogInfo(LOG_LEVEL_INFO, "line {}", i);
        expected += fmt::format("line {}\n", i);
    }
    // flushLog waits until all 500 queued info lines are in the file.
    DDLog::flushLog();
    EXPECT_EQ(readFile(files().at(0)->filePath()), expected);
}

// textLength plus the added newline is the byte count written; rolled says whether that write
// alone makes the logger archive the file.
struct SizeCase {
    std::size_t textLength; // without the newline
    bool rolled;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.textLength << " characters";
}

class MaximumSizeTest : public DDFileLoggerTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MaximumSizeTest, AFileReachingTheMaximumSizeIsRolledAtOnce) {
    // With a 32-byte maximum: 30 characters plus newline is 31 bytes and stays live, 31 plus
    // newline is 32 and reaches the limit, 40 plus newline is 41 and passes it.
    logger_->setMaximumFileSize(32);
    start();
    DDLogError(LOG_LEVEL_ERROR, "{}", std::string(GetParam().textLength, 'x'));
    const auto logFiles = files();
    ASSERT_EQ(logFiles.size(), 1U);
    EXPECT_EQ(logFiles[0]->isArchived(), GetParam().rolled);
    // The size counts the newline and nothing else, since start left the formatter null.
    EXPECT_EQ(logFiles[0]->fileSize(), GetParam().textLength + 1);

    // After a roll the next message opens a second file; otherwise it goes into the same one.
    DDLogError(LOG_LEVEL_ERROR, "next");
    EXPECT_EQ(files().size(), GetParam().rolled ? 2U : 1U);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, MaximumSizeTest,
                         ::testing::Values(SizeCase{30, false}, SizeCase{31, true},
                                           SizeCase{40, true}));

TEST_F(DDFileLoggerTest, LoweringTheMaximumSizeBelowTheFileRollsIt) {
    start();
    // 100 characters plus newline is 101 bytes, under the default maximum.
    DDLogError(LOG_LEVEL_ERROR, "{}", std::string(100, 'x'));
    logger_->setMaximumFileSize(50);
    EXPECT_EQ(logger_->maximumFileSize(), 50U);
    // The setter alone archives the 101-byte file, with no further message needed.
    EXPECT_TRUE(files().at(0)->isArchived());
}

struct NineRollsCase {
    const char* name;
    // A nonzero value is the errno the refusing store reports, which pushes the archived mark into
    // the file name.
    int refusal; // 0: the file system keeps the attribute
};

void PrintTo(const NineRollsCase& c, std::ostream* out) {
    *out << c.name;
}

class NineRollsTest : public DDFileLoggerTest,
                      public ::testing::WithParamInterface<NineRollsCase> {};

TEST_P(NineRollsTest, LeaveTheLiveFileAndTheSevenNewestArchived) {
    if (GetParam().refusal != 0) {
        // Rebuilt before start so the registered logger uses the refusing store.
        makeLogger(std::make_shared<RefusingAttributeStore>(GetParam().refusal));
    }
    // Seven archived files are kept beside the live one.
    manager_->setMaximumNumberOfLogFiles(7);
    start();
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        DDLogError(LOG_LEVEL_ERROR, "message {}", i);
        // ids[i] is the id of the file that received message i.
        ids.push_back(fileId(files().at(0)->filePath()));
        // No roll after the last message, so message 9's file stays live.
        if (i < 9) {
            roll();
        }
        if (i == 8) {
            // Old files go when a new one is made: until the next message the
            // ninth rolled file sits beside the seven kept before.
            const auto logFiles = files();
            EXPECT_EQ(logFiles.size(), 8U);
            EXPECT_TRUE(std::all_of(logFiles.begin(), logFiles.end(),
                                    [](const auto& info) { return info->isArchived(); }));
        }
    }

    const auto logFiles = files();
    ASSERT_EQ(logFiles.size(), 8U);
    EXPECT_FALSE(logFiles[0]->isArchived());
    // The id still matches when the archived mark was written into the name, because fileId reads
    // only the six characters after the prefix.
    EXPECT_EQ(fileId(logFiles[0]->filePath()), ids[9]);
    EXPECT_EQ(readFile(logFiles[0]->filePath()), "message 9\n");
    for (std::size_t i = 1; i < logFiles.size(); ++i) {
        EXPECT_TRUE(logFiles[i]->isArchived()) << i;
        // Index i holds message 9 - i, so indexes 1 to 7 hold messages 8 down to 2 and the files
        // of messages 0 and 1 are gone.
        EXPECT_EQ(fileId(logFiles[i]->filePath()), ids[9 - i]) << i;
        EXPECT_EQ(readFile(logFiles[i]->filePath()), fmt::format("message {}\n", 9 - i));
        // The name carries the mark exactly when the store refused the attribute.
        EXPECT_EQ(GetParam().refusal != 0,
                  DDLogFileInfo::hasArchivedNameMark(logFiles[i]->fileName()));
    }
}

INSTANTIATE_TEST_SUITE_P(AttributeStores, NineRollsTest,
                         ::testing::Values(NineRollsCase{"Attributes", 0},
                                           NineRollsCase{"NotSupported", ENOTSUP},
                                           NineRollsCase{"NotPermitted", EPERM}),
                         [](const auto& testParam) { return std::string(testParam.param.name); });

struct StartCase {
    const char* name;
    std::string existing;    // contents of the newest file found at start
    bool alreadyArchived;    // it carries the mark
    double rollingFrequency; // seconds
    bool waitPastFrequency;  // let the file grow older than rollingFrequency
    // Whether the logger appends to the existing file instead of archiving it and opening a new
    // one.
    bool reused;
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class StartTest : public DDFileLoggerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, TheNewestFileIsReusedOnlyWhenUnarchivedYoungAndSmall) {
    const StartCase& c = GetParam();
    // The file has a valid log name and exists before the logger starts, so the manager finds it
    // as the newest file.
    fs::create_directories(logsDirectory_);
    const std::string existing = (logsDirectory_ / "log-0A1B2C.txt").string();
    writeFile(existing, c.existing);
    if (c.alreadyArchived) {
        // Marked through a separate info on the system store.
        DDLogFileInfo(existing).setIsArchived(true);
    }
    if (c.waitPastFrequency) {
        // Waits 1.5 times the frequency, 0.3 s for the 0.2 s case, so the file's age is past it.
        std::this_thread::sleep_for(std::chrono::duration<double>(c.rollingFrequency * 1.5));
    }
    // Against 64 bytes, the 9-byte "old line\n" is small enough and the 64-byte file is not.
    logger_->setMaximumFileSize(64);
    logger_->setRollingFrequency(c.rollingFrequency);
    start();
    DDLogError(LOG_LEVEL_ERROR, "new line");

    const auto logFiles = files();
    if (c.reused) {
        ASSERT_EQ(logFiles.size(), 1U);
        EXPECT_EQ(readFile(existing), c.existing + "new line\n");
        EXPECT_FALSE(logFiles[0]->isArchived());
    } else {
        // Not reused: the old file keeps its text and is archived, and a new newest file holds
        // only the new line.
        ASSERT_EQ(logFiles.size(), 2U);
        EXPECT_EQ(readFile(existing), c.existing);
        EXPECT_TRUE(DDLogFileInfo(existing).isArchived());
        EXPECT_NE(logFiles[0]->filePath(), existing);
        EXPECT_EQ(readFile(logFiles[0]->filePath()), "new line\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartTest,
    ::testing::Values(StartCase{"YoungAndSmall", "old line\n", false, 3600, false, true},
                      StartCase{"AlreadyArchived", "old line\n", true, 3600, false, false},
                      StartCase{"AtMaximumSize", std::string(64, 'x'), false, 3600, false, false},
                      StartCase{"Old", "old line\n", false, 0.2, true, false},
                      StartCase{"AgeRollingOff", "old line\n", false, 0, false, true}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

// No message follows "young": the logger's own timer must archive the file once it is older than
// 0.2 s.
TEST_F(DDFileLoggerTest, TheAgeTimerRollsAFileThatGrowsOld) {
    logger_->setRollingFrequency(0.2);
    EXPECT_DOUBLE_EQ(logger_->rollingFrequency(), 0.2);
    start();
    DDLogError(LOG_LEVEL_ERROR, "young");
    const std::string first = files().at(0)->filePath();
    // waitUntil keeps checking the mark on disk until it appears or gives up.
    EXPECT_TRUE(waitUntil([&] { return DDLogFileInfo(first).isArchived(); }));
    // The file is archived, so this message opens a second one.
    DDLogError(LOG_LEVEL_ERROR, "next");
    EXPECT_EQ(files().size(), 2U);
}

TEST_F(DDFileLoggerTest, RemovingTheLoggerArchivesItsFile) {
    start();
    DDLogError(LOG_LEVEL_ERROR, "last");
    // Removal alone archives the open file and keeps its contents.
    stop();
    const auto logFiles = files();
    ASSERT_EQ(logFiles.size(), 1U);
    EXPECT_TRUE(logFiles[0]->isArchived());
    EXPECT_EQ(readFile(logFiles[0]->filePath()), "last\n");
}

TEST_F(DDFileLoggerTest, RollingWithoutAnOpenFileDoesNothing) {
    start();
    // No file is open yet, so the roll creates and archives nothing.
    roll();
    EXPECT_TRUE(files().empty());
    DDLogError(LOG_LEVEL_ERROR, "first");
    roll();
    // The first roll archives the only file; the second finds no open file and leaves the count at
    // one.
    roll();
    EXPECT_EQ(files().size(), 1U);
}

TEST_F(DDFileLoggerTest, DefaultsAreOneMebibyteAndOneDay) {
    // 1 MiB is 1024 × 1024 bytes and a day is 86400 seconds.
    EXPECT_EQ(logger_->maximumFileSize(), 1024U * 1024U);
    EXPECT_DOUBLE_EQ(logger_->rollingFrequency(), 86400.0);
    EXPECT_EQ(logger_->loggerName(), "cocoa.varnel.fileLogger");
    EXPECT_NE(std::dynamic_pointer_cast<DDLogFileFormatterDefault>(logger_->logFormatter()),
              nullptr);
    EXPECT_EQ(logger_->logFileManager(), manager_);
}

} // namespace
} // namespace tarvo::logging::test
