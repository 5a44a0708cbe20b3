/*
 * Checks SafeReplace::replace and the move file handler with the source in /dev/shm and the
 * destination in the test's temporary folder, on different file systems, where a plain rename
 * cannot move anything. A failed copy must leave both the old destination and the source as they
 * were. A successful one must end with the new content in place and the source gone.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestProcess.h"
#include "tests/tool/RecordingCommandRunner.h"
#include "tool/FileCommands.h"
#include "tool/SafeReplace.h"
#include "tool/ToolContext.h"
#include "tool/WatchdogTimer.h"

namespace tarvo::tool {
namespace {

namespace fs = std::filesystem;

const tarvo::testing::TempHome home; // for the facade's log files

std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

dev_t deviceOf(const fs::path& path) {
    // info starts zeroed, so a path that stat cannot read yields device 0.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_dev;
}

// A scratch folder in /dev/shm, on another file system than the test's
// temporary folder; the tests skip where there is none.
class CrossDevice : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/dev/shm/tarvo-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            GTEST_SKIP() << "no /dev/shm";
        }
        // other_ is set before the device check, so TearDown removes the folder even when that
        // check skips the test; it stays empty when mkdtemp fails.
        other_ = pattern;
        if (deviceOf(other_) == deviceOf(local_.path())) {
            GTEST_SKIP() << "/dev/shm is on the same file system";
        }
    }
    void TearDown() override {
        std::error_code error;
        if (!other_.empty()) {
            fs::remove_all(other_, error);
        }
    }
    const fs::path& local() const { return local_.path(); }
    const fs::path& other() const { return other_; }

private:
    tarvo::testing::TempDir local_;
    fs::path other_;
};

TEST_F(CrossDevice, ReplaceThatCannotCopyTheNewItemKeepsTheOldOne) {
    const fs::path destination = local() / "App";
    fs::create_directories(destination);
    std::ofstream(destination / "old.txt") << "old";
    const fs::path source = other() / "App";
    fs::create_directories(source);
    std::ofstream(source / "a.txt") << "a";
    // The FIFO in the source makes the copy fail, so the first replace must answer no.
    ASSERT_EQ(mkfifo((source / "pipe").c_str(), 0600), 0);

    EXPECT_FALSE(SafeReplace::replace(destination, source));
    EXPECT_EQ(read(destination / "old.txt"), "old");
    EXPECT_TRUE(fs::exists(source / "a.txt"));
    std::size_t beside = 0;
    // Only App should remain in local(); any other entry is a staged copy left behind.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(local())) {
        ++beside;
    }
    EXPECT_EQ(beside, 1u) << "a staged copy was left beside the destination";

    // Without the FIFO the same replace succeeds, removing the old content and the source.
    fs::remove(source / "pipe");
    ASSERT_TRUE(SafeReplace::replace(destination, source));
    EXPECT_EQ(read(destination / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(destination / "old.txt"));
    EXPECT_FALSE(fs::exists(source));
}

TEST_F(CrossDevice, MoveCopiesWithOwnersAndRemovesTheSource) {
    const fs::path source = other() / "album";
    fs::create_directories(source);
    std::ofstream(source / "song.mp3") << "song";
    // Giving a file an arbitrary owner needs the right to change ownership, so this test expects
    // to run with it; the move must keep these IDs across file systems.
    ASSERT_EQ(lchown((source / "song.mp3").c_str(), 4242, 4343), 0);
    const fs::path destination = local() / "album";

    WatchdogTimer watchdog;
    RecordingCommandRunner runner;
    ToolContext context({{"source path", PlistValue::string(source.string())},
                         {"destination path", PlistValue::string(destination.string())}},
                        watchdog, runner);
    ASSERT_TRUE(handlers::moveFile(context));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(read(destination / "song.mp3"), "song");
    struct stat info {};
    lstat((destination / "song.mp3").c_str(), &info);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4343u);
}

} // namespace
} // namespace tarvo::tool
