/*
 * Tests DDLogFileInfo, which marks a log file as archived with the user attribute
 * "user.varnel.log.archived", or with an ".archived" part in the name when the attribute store
 * refuses. The tests cover moving that mark between name and attribute, the static name helpers,
 * renames that must not overwrite, cached attributes until reset, dates, ordering and the
 * description. The fixture gives each test a temporary directory, and makeFile writes a file there
 * and returns its full path.
 */
#include "logging/DDLogFileInfo.h"

#include <cerrno>
#include <filesystem>
#include <sys/xattr.h>
#include <thread>

#include <gtest/gtest.h>

#include "tests/logging/LoggingTestSupport.h"
#include "tests/logging/RefusingAttributeStore.h"

namespace tarvo::logging::test {
namespace {

namespace fs = std::filesystem;

class DDLogFileInfoTest : public ::testing::Test {
protected:
    std::string makeFile(const std::string& name, const std::string& contents = "") {
        const fs::path path = dir_.path() / name;
        writeFile(path, contents);
        return path.string();
    }

    TempDirectory dir_;
};

TEST_F(DDLogFileInfoTest, ArchivedMarkIsTheUserAttributeOnTheFile) {
    const std::string path = makeFile("log-ABC123.txt");
    DDLogFileInfo info(path);
    EXPECT_FALSE(info.isArchived());

    info.setIsArchived(true);
    EXPECT_TRUE(info.isArchived());
    EXPECT_EQ(info.filePath(), path);
    // With a null buffer getxattr returns the value's size, so 0 means the attribute is present
    // with an empty value.
    EXPECT_EQ(getxattr(path.c_str(), "user.varnel.log.archived", nullptr, 0), 0);
    EXPECT_TRUE(DDLogFileInfo(path).isArchived());

    info.setIsArchived(false);
    EXPECT_FALSE(info.isArchived());
    // ENODATA is the error for an attribute that is not there, so unmarking removed it.
    EXPECT_LT(getxattr(path.c_str(), "user.varnel.log.archived", nullptr, 0), 0);
    EXPECT_EQ(errno, ENODATA);
    // Unmarking a file that carries no mark is no failure.
    info.setIsArchived(false);
    EXPECT_FALSE(info.isArchived());
}

class RefusedAttributesTest : public DDLogFileInfoTest,
                              public ::testing::WithParamInterface<int> {};

TEST_P(RefusedAttributesTest, ArchivedMarkMovesIntoTheNameAndBack) {
    // The store refuses every set with the given errno and counts the refusals.
    auto store = std::make_shared<RefusingAttributeStore>(GetParam());
    const std::string path = makeFile("log-ABC123.txt", "kept");
    DDLogFileInfo info(path, store);
    EXPECT_FALSE(info.isArchived());

    info.setIsArchived(true);
    // One refused set, after which the mark goes into the name instead.
    EXPECT_EQ(store->refusedSets.load(), 1);
    EXPECT_TRUE(info.isArchived());
    EXPECT_EQ(info.fileName(), "log-ABC123.archived.txt");
    // The file was renamed, not copied: the old path is gone and the new one holds the same bytes.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(readFile(info.filePath()), "kept");
    // A fresh info with the same store reads the mark from the name alone.
    EXPECT_TRUE(DDLogFileInfo(info.filePath(), store).isArchived());
    // A second mark changes nothing.
    info.setIsArchived(true);
    EXPECT_EQ(info.fileName(), "log-ABC123.archived.txt");

    info.setIsArchived(false);
    EXPECT_FALSE(info.isArchived());
    // Unmarking renames the file back to its original path.
    EXPECT_EQ(info.filePath(), path);
    EXPECT_EQ(readFile(path), "kept");
}

INSTANTIATE_TEST_SUITE_P(NotSupportedOrNotPermitted, RefusedAttributesTest,
                         ::testing::Values(ENOTSUP, EPERM));

TEST(DDLogFileInfoNameTest, ArchivedNameMarkSitsBeforeTheExtension) {
    struct Case {
        const char* name;
        const char* archived;
        bool marked;
    };
    // The mark goes before the last extension, or at the end when there is none; a name already
    // marked is left as is, and "archivedx" does not count as the mark.
    const Case cases[] = {
        {"log-ABC123.txt", "log-ABC123.archived.txt", false},
        {"log-ABC123", "log-ABC123.archived", false},
        {"log-ABC123.tar.gz", "log-ABC123.tar.archived.gz", false},
        {"log-ABC123.archived.txt", "log-ABC123.archived.txt", true},
        {"log-ABC123.archived", "log-ABC123.archived", true},
        {"log-ABC123.archivedx.txt", "log-ABC123.archivedx.archived.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DDLogFileInfo::hasArchivedNameMark(c.name), c.marked) << c.name;
        EXPECT_EQ(DDLogFileInfo::archivedFileName(c.name), c.archived) << c.name;
        EXPECT_TRUE(DDLogFileInfo::hasArchivedNameMark(c.archived)) << c.archived;
        // The round trip back is checked only for unmarked names, since a marked input has no
        // separate unmarked original in the table.
        if (!c.marked) {
            EXPECT_EQ(DDLogFileInfo::unarchivedFileName(c.archived), c.name) << c.name;
        }
    }
}

TEST_F(DDLogFileInfoTest, RenameNeverReplacesAnExistingFile) {
    const std::string moved = makeFile("log-AAAAAA.txt", "moved");
    const std::string existing = makeFile("log-BBBBBB.txt", "existing");
    DDLogFileInfo info(moved);
    // The failure is reported on stderr, captured here to check the message.
    testing::internal::CaptureStderr();
    info.renameFile("log-BBBBBB.txt");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("DDLogFileInfo: Error renaming file (log-AAAAAA.txt): "),
              std::string::npos)
        << errors;
    // Both files keep their contents, so the existing file was not replaced.
    EXPECT_EQ(readFile(existing), "existing");
    EXPECT_EQ(readFile(moved), "moved");
    EXPECT_EQ(info.filePath(), existing);

    DDLogFileInfo other(moved);
    // A free target name renames the file and keeps its contents.
    other.renameFile("log-CCCCCC.txt");
    EXPECT_EQ(readFile(other.filePath()), "moved");
    EXPECT_EQ(other.fileName(), "log-CCCCCC.txt");
}

TEST_F(DDLogFileInfoTest, AttributesAreCachedUntilReset) {
    const std::string path = makeFile("log-ABC123.txt", "12345");
    DDLogFileInfo info(path);
    ASSERT_TRUE(info.fileAttributes().has_value());
    EXPECT_EQ(info.fileSize(), 5U);
    // The file grows to 10 bytes, but the cached size stays 5 until reset re-reads it.
    writeFile(path, "1234567890");
    EXPECT_EQ(info.fileSize(), 5U);
    info.reset();
    EXPECT_EQ(info.fileSize(), 10U);

    // For a missing file there are no attributes, and the size reads as 0.
    DDLogFileInfo missing((dir_.path() / "log-FFFFFF.txt").string());
    EXPECT_FALSE(missing.fileAttributes().has_value());
    EXPECT_EQ(missing.fileSize(), 0U);
}

TEST_F(DDLogFileInfoTest, CreationDateIsTheBirthTimeAndAgeCountsFromIt) {
    const auto before = DDLogFileInfo::Clock::now();
    const std::string path = makeFile("log-ABC123.txt", "x");
    DDLogFileInfo info(path);
    ASSERT_TRUE(info.fileAttributes().has_value());
    // File-system clocks tick coarsely: allow one tick before `before`.
    EXPECT_GE(info.creationDate(), before - std::chrono::milliseconds(20));
    EXPECT_LE(info.creationDate(), DDLogFileInfo::Clock::now());
    EXPECT_GE(info.age(), 0.0);
    // Runs only where the file system reports a birth time.
    if (info.fileAttributes()->hasBirthTime) {
        // A later write moves the modification date, never the creation date.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        writeFile(path, "xy");
        DDLogFileInfo again(path);
        EXPECT_EQ(again.creationDate(), info.creationDate());
        EXPECT_GT(again.modificationDate(), info.creationDate());
    }
}

TEST_F(DDLogFileInfoTest, ReverseComparisonsPutNewerFilesFirst) {
    const std::string older = makeFile("log-AAAAAA.txt");
    // 30 ms apart so the two creation times differ despite coarse file-system clocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::string newer = makeFile("log-BBBBBB.txt");
    DDLogFileInfo olderInfo(older);
    DDLogFileInfo newerInfo(newer);
    // A negative result means the receiver is newer, which puts newer files first when sorting.
    EXPECT_TRUE(newerInfo.reverseCompareByCreationDate(olderInfo) < 0);
    EXPECT_TRUE(olderInfo.reverseCompareByCreationDate(newerInfo) > 0);
    EXPECT_TRUE(olderInfo.reverseCompareByCreationDate(olderInfo) == 0);
    EXPECT_TRUE(newerInfo.reverseCompareByModificationDate(olderInfo) < 0);
    // Two infos built on the same path compare equal.
    EXPECT_TRUE(olderInfo == DDLogFileInfo(older));
    EXPECT_FALSE(olderInfo == newerInfo);
}

TEST_F(DDLogFileInfoTest, DescriptionNamesEveryProperty) {
    DDLogFileInfo info(makeFile("log-ABC123.txt", "abc"));
    const std::string text = info.description();
    // "fileSize = 3" matches the three bytes written and "isArchived = 0" an unmarked file.
    for (const char* key : {"filePath", "fileName", "fileAttributes", "creationDate",
                            "modificationDate", "fileSize = 3", "age", "isArchived = 0"}) {
        EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
    }
}

} // namespace
} // namespace tarvo::logging::test
