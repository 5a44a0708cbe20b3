/*
 * Checks Files against the real file system inside a temporary folder. The tests cover reading
 * with a size cap, replacing a file atomically and rewriting a file in place. Each test sets up
 * files with the small helpers, calls Files, and then inspects the result through stat, the folder
 * listing or a second reader. UmaskGuard pins the process umask, so tests that compare modes show
 * whether Files applies the requested mode exactly or lets the umask reduce it.
 */
#include "platform/foundation/Files.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

void writeText(const fs::path& path, std::string_view text) {
    // The stream is a temporary, so it is flushed and closed before the next statement runs.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads bytes unformatted, so NUL bytes and whitespace are kept.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct stat statOf(const fs::path& path) {
    struct stat info {};
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. On
    // failure the zero-filled struct is returned. lstat reports a link itself, not what it points
    // to.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted, because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the umask for one test and puts the old one back.
class UmaskGuard {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST(FilesTest, ReadAllReturnsTheWholeFile) {
    const test::TempRoot folder;
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // i * 7 truncated to a char walks through every byte value, NUL included, over the 200000
        // bytes.
        content[i] = static_cast<char>(i * 7);
    }
    writeText(folder.path() / "f", content);
    writeText(folder.path() / "empty", "");
    // The cap equals the size, so a file exactly at the cap must be read. The empty file must also
    // read with a cap of 0.
    const auto read = Files::readAll(folder.path() / "f", content.size());
    ASSERT_TRUE(read.ok()) << read.error().toString();
    EXPECT_EQ(read.value(), bytesOf(content));
    const auto empty = Files::readAll(folder.path() / "empty", 0);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(FilesTest, ReadAllRefusesWhatItCannotOrMustNotRead) {
    const test::TempRoot folder;
    writeText(folder.path() / "f", "12345");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    const std::vector<std::tuple<const char*, fs::path, std::size_t, int>> cases = {
        {"missing", folder.path() / "missing", 100, ENOENT},
        {"larger than the cap", folder.path() / "f", 4, EFBIG},
        {"folder", folder.path(), 100, EISDIR},
        // A fifo without a writer would block a plain read forever.
        {"fifo", folder.path() / "fifo", 100, EINVAL},
    };
    for (const auto& [name, path, cap, err] : cases) {
        SCOPED_TRACE(name);
        const auto read = Files::readAll(path, cap);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().domain, kPosixErrorDomain);
        EXPECT_EQ(read.error().code, err);
        // Every failure reason must contain the offending path.
        EXPECT_NE(read.error().failureReason.find(path.string()), std::string::npos)
            << read.error().failureReason;
    }
}

TEST(FilesTest, WriteAtomicallyReplacesTheFileWithExactlyTheGivenMode) {
    const test::TempRoot folder;
    // A 077 umask would strip 0644 down to 0600, so the mode checks below show the mode is set
    // explicitly.
    const UmaskGuard umask(077);
    const auto path = folder.path() / "Shares.plist";
    writeText(path, "old content that is longer");
    ASSERT_TRUE(Files::writeAtomically(path, bytesOf("new"), 0644).ok());
    EXPECT_EQ(readText(path), "new");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0644u);
    // Writing empty content with a smaller mode checks that the old, longer content is gone and
    // the mode can also narrow.
    ASSERT_TRUE(Files::writeAtomically(path, bytesOf(""), 0600).ok());
    EXPECT_EQ(readText(path), "");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
    // Only the target remains, so no temporary file is left behind.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Shares.plist"});
}

TEST(FilesTest, WriteAtomicallyGivesReadersTheOldOrTheNewFileWhole) {
    const test::TempRoot folder;
    const auto path = folder.path() / "serverInfo";
    writeText(path, "old");
    // A reader that opened the old file keeps reading the old content.
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(Files::writeAtomically(path, bytesOf("new content")).ok());
    // The reader still sees the old content after the write, which holds only if the new file
    // replaced the old one rather than rewriting it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old");
    EXPECT_EQ(readText(path), "new content");
}

TEST(FilesTest, FailedAtomicWriteLeavesNoTemporaryFile) {
    const test::TempRoot folder;
    // The target is a folder that is not empty, so the final rename fails
    // after the temporary file was written.
    fs::create_directory(folder.path() / "target");
    writeText(folder.path() / "target" / "inside", "x");
    const auto result = Files::writeAtomically(folder.path() / "target", bytesOf("data"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, kPosixErrorDomain);
    EXPECT_NE(result.error().failureReason.find("target"), std::string::npos);
    // The listing still shows only the folder, so the temporary file written before the failed
    // rename was removed.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"target"});

    const auto missingFolder =
        Files::writeAtomically(folder.path() / "no" / "file", bytesOf("data"));
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_EQ(missingFolder.error().code, ENOENT);
}

TEST(FilesTest, WriteInPlaceKeepsTheFileItsModeAndReplacesTheContent) {
    const test::TempRoot folder;
    const auto path = folder.path() / "result";
    writeText(path, "a previous, longer content");
    // The mode 0666 differs from the 0600 passed below; the checks after the write show that an
    // existing file keeps its mode and inode.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const ino_t inode = statOf(path).st_ino;
    ASSERT_TRUE(Files::writeInPlace(path, bytesOf("tool result ok"), 0600).ok());
    EXPECT_EQ(readText(path), "tool result ok");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0666u);
    EXPECT_EQ(statOf(path).st_ino, inode);
}

TEST(FilesTest, WriteInPlaceCreatesAMissingFileWithExactlyTheGivenMode) {
    const test::TempRoot folder;
    // With a 022 umask, 0666 would become 0644, so the 0666 seen afterwards shows the mode was set
    // explicitly.
    const UmaskGuard umask(022);
    const auto path = folder.path() / "created";
    ASSERT_TRUE(Files::writeInPlace(path, bytesOf("x"), 0666).ok());
    EXPECT_EQ(readText(path), "x");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0666u);
}

TEST(FilesTest, WriteInPlaceRefusesFoldersFifosAndMissingFolders) {
    const test::TempRoot folder;
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(Files::writeInPlace(folder.path(), bytesOf("x")).ok());
    EXPECT_FALSE(Files::writeInPlace(folder.path() / "fifo", bytesOf("x")).ok());
    const auto missing = Files::writeInPlace(folder.path() / "no" / "file", bytesOf("x"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
}

} // namespace
} // namespace tarvo
