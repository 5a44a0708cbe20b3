/*
 * Tests the default file manager: which names count as log files, making fresh files in a
 * directory it creates, listings newest first, and deleting the oldest archived files beyond a
 * maximum. Changing the maximum queues a deletion pass on the logging dispatcher, so tests call
 * flushLog before checking the listing. Files made by createNewLogFile itself also trigger
 * deletion, as the maximum-of-three test shows. Defaults and the report for an uncreatable
 * directory close the file.
 */
#include "logging/DDLogFileManagerDefault.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "logging/DDLog.h"
#include "tests/logging/LoggingTestSupport.h"

namespace tarvo::logging::test {
namespace {

namespace fs = std::filesystem;

TEST(DDLogFileManagerDefaultNameTest, LogFileNameTest) {
    struct Case {
        const char* name;
        bool isLogFile;
    };
    // Valid names are "log-" and six uppercase hex digits, with anything after; lowercase, a
    // non-hex G, five digits, a different prefix case or separator, leading characters, a blank or
    // an empty name all fail.
    const Case cases[] = {
        {"log-0A1B2C.txt", true},          {"log-0A1B2C", true},
        {"log-FFFFFF.archived.txt", true}, {"log-123456-anything", true},
        {"log-0a1b2c.txt", false},         {"log-0A1B2c.txt", false},
        {"log-0A1B2G.txt", false},         {"log-0A1B2", false},
        {"Log-0A1B2C.txt", false},         {"log_0A1B2C.txt", false},
        {"xlog-0A1B2C.txt", false},        {".log-0A1B2C.txt", false},
        {"log- A1B2C.txt", false},         {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DDLogFileManagerDefault::isLogFile(c.name), c.isLogFile) << '"' << c.name << '"';
    }
}

class DDLogFileManagerDefaultTest : public DispatcherTest {
protected:
    // A maximum of 0 keeps every file, which lets tests build up files before choosing a limit.
    std::shared_ptr<DDLogFileManagerDefault> makeManager(unsigned maximum) {
        auto manager = DDLogFileManagerDefault::create(logsDirectory_.string());
        manager->setMaximumNumberOfLogFiles(maximum);
        DDLog::flushLog(); // the deletion pass that the new maximum queued
        return manager;
    }

    // Each earlier file is archived before the next is made, so only the last returned path is
    // unarchived; paths come back oldest first.
    std::vector<std::string> archiveAndCreate(DDLogFileManagerDefault& manager, int count) {
        std::vector<std::string> created;
        for (int i = 0; i < count; ++i) {
            if (!created.empty()) {
                DDLogFileInfo(created.back()).setIsArchived(true);
            }
            created.push_back(manager.createNewLogFile());
        }
        return created;
    }

    TempDirectory root_;
    fs::path logsDirectory_ = root_.path() / "Library" / "Logs" / "TarvoLibraryServer";
};

TEST_F(DDLogFileManagerDefaultTest, NewFilesGetFreshNamesInACreatedDirectory) {
    auto manager = makeManager(0);
    std::set<std::string> names;
    // Twenty files must get twenty distinct names in the directory that the manager created.
    for (int i = 0; i < 20; ++i) {
        const fs::path path = manager->createNewLogFile();
        EXPECT_EQ(path.parent_path(), logsDirectory_);
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fs::file_size(path), 0U);
        const std::string name = path.filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex("log-[0-9A-F]{6}\\.txt"))) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20U);
    EXPECT_EQ(manager->unsortedLogFileNames().size(), 20U);
}

TEST_F(DDLogFileManagerDefaultTest, ListingsHoldOnlyLogFilesNewestFirst) {
    auto manager = makeManager(0);
    const auto created = archiveAndCreate(*manager, 4);
    // Neither extra file has a valid log name, so the listings below leave both out.
    writeFile(logsDirectory_ / "log-abcdef.txt", "lower case");
    writeFile(logsDirectory_ / "notes.txt", "other");

    // Reversed creation order is newest first.
    std::vector<std::string> expected(created.rbegin(), created.rend());
    EXPECT_EQ(manager->sortedLogFilePaths(), expected);
    std::vector<std::string> names;
    for (const auto& path : expected) {
        names.push_back(fs::path(path).filename().string());
    }
    EXPECT_EQ(manager->sortedLogFileNames(), names);
    auto unsorted = manager->unsortedLogFilePaths();
    std::sort(unsorted.begin(), unsorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unsorted, expected);
}

TEST_F(DDLogFileManagerDefaultTest, CreationDatesIncreaseStrictlyHoweverFastFilesAreMade) {
    auto manager = makeManager(0);
    // Twelve files made back to back must still have strictly decreasing creation dates when
    // listed newest first.
    archiveAndCreate(*manager, 12);
    const auto infos = manager->sortedLogFileInfos();
    ASSERT_EQ(infos.size(), 12U);
    for (std::size_t i = 1; i < infos.size(); ++i) {
        EXPECT_GT(infos[i - 1]->creationDate(), infos[i]->creationDate());
    }
}

TEST_F(DDLogFileManagerDefaultTest, CreatingAFileKeepsTheLiveFileAndTheNewestArchivedOnes) {
    auto manager = makeManager(3);
    // With a maximum of 3 and six files, creating files 4 and 5 deleted files 0 and 1, leaving the
    // live file 5 and archived files 4, 3 and 2.
    const auto created = archiveAndCreate(*manager, 6);
    // The live file (the newest, unarchived) and the three newest archived.
    const std::vector<std::string> expected{created[5], created[4], created[3], created[2]};
    EXPECT_EQ(manager->sortedLogFilePaths(), expected);
}

TEST_F(DDLogFileManagerDefaultTest, WhenTheNewestIsArchivedItCountsAmongTheKeptFiles) {
    auto manager = makeManager(0);
    const auto created = archiveAndCreate(*manager, 5);
    // Every file is now archived, so no live file stands outside the count.
    DDLogFileInfo(created.back()).setIsArchived(true);
    manager->setMaximumNumberOfLogFiles(2);
    DDLog::flushLog();
    // Only the two newest archived files survive a maximum of 2.
    const std::vector<std::string> expected{created[4], created[3]};
    EXPECT_EQ(manager->sortedLogFilePaths(), expected);
}

TEST_F(DDLogFileManagerDefaultTest, ZeroMaximumKeepsEveryFile) {
    auto manager = makeManager(0);
    archiveAndCreate(*manager, 8);
    // A direct deletion pass with a maximum of 0 deletes nothing.
    manager->deleteOldLogFiles();
    EXPECT_EQ(manager->unsortedLogFilePaths().size(), 8U);
}

TEST_F(DDLogFileManagerDefaultTest, ChangingTheMaximumDeletesOnTheDispatcherQueue) {
    auto manager = makeManager(0);
    const auto created = archiveAndCreate(*manager, 6);
    manager->setMaximumNumberOfLogFiles(2);
    DDLog::flushLog();
    // The live file 5 plus the two newest archived files, 4 and 3.
    const std::vector<std::string> expected{created[5], created[4], created[3]};
    EXPECT_EQ(manager->sortedLogFilePaths(), expected);
    EXPECT_EQ(manager->maximumNumberOfLogFiles(), 2U);
}

TEST_F(DDLogFileManagerDefaultTest, DefaultsAreFiveFilesInTheUsersLogFolder) {
    auto manager = DDLogFileManagerDefault::create();
    EXPECT_EQ(manager->maximumNumberOfLogFiles(), 5U);
    const fs::path directory = DDLogFileManagerDefault::defaultLogsDirectory();
    EXPECT_EQ(directory.parent_path().filename(), "Logs");
    // The default directory is Logs followed by the program's short invocation name, which glibc
    // provides.
    EXPECT_EQ(directory.filename(), program_invocation_short_name);
}

TEST_F(DDLogFileManagerDefaultTest, AnUncreatableDirectoryIsReportedAndListsNothing) {
    // A regular file where a parent directory must go makes creating the logs directory fail.
    writeFile(root_.path() / "blocker", "a file where a folder should be");
    auto manager = DDLogFileManagerDefault::create((root_.path() / "blocker" / "Logs").string());
    testing::internal::CaptureStderr();
    // The failure is reported on stderr and the listing comes back empty.
    EXPECT_TRUE(manager->sortedLogFilePaths().empty());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("DDFileLogManagerDefault: Error creating logsDirectory: "),
              std::string::npos)
        << errors;
}

} // namespace
} // namespace tarvo::logging::test
