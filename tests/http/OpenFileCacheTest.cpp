/*
 * Checks that OpenFileCache::regularFile returns the same shared CachedFile for repeated lookups
 * of an unchanged file, and a new one once the file, a link or a folder on its path changes. An
 * entry handed out earlier must still hold an open descriptor after such a change. Further tests
 * check that an unrelated change in the folder keeps the entry, a new date is picked up, paths not
 * in canonical form or not naming a regular file are refused, and the entry count stays within
 * kMaxEntries. Each test uses its own cache and its own temporary folder.
 */
#include "http/OpenFileCache.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/logging/LoggingTestSupport.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using logging::test::TempDirectory;
using logging::test::writeFile;

// What the cached descriptor reads, from the start, for the cached length.
std::string contents(const CachedFile& file) {
    // pread reads from offset 0 without moving the descriptor's offset. A short read or a missing
    // descriptor yields "(unreadable)", which matches none of the expected texts.
    std::string text(file.length(), '\0');
    const int fd = file.descriptor();
    if (fd < 0 || pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        return "(unreadable)";
    }
    return text;
}

// One way a cached file can change under its path; kChanges holds one case per way.
struct ChangeCase {
    const char* name;
    // Makes the file that `path` names hold "old contents".
    std::function<void(const fs::path& dir)> setUp;
    // The path looked up, relative to the folder.
    const char* path;
    // Runs after the first lookup has cached the file.
    std::function<void(const fs::path& dir)> change;
    // What a lookup after the change finds; null for no regular file.
    const char* expected;
};

void plainFile(const fs::path& dir) {
    writeFile(dir / "a.mp3", "old contents");
}

// Each case starts from "old contents" at `path` and ends with the same path naming something
// else, or nothing.
const ChangeCase kChanges[] = {
    {"replaced by a rename", plainFile, "a.mp3",
     [](const fs::path& dir) {
         // The rename puts a different file under the same name, so the cached descriptor still
         // points at the old one.
         writeFile(dir / "new.tmp", "new contents, longer");
         fs::rename(dir / "new.tmp", dir / "a.mp3");
     },
     "new contents, longer"},
    {"written in place", plainFile, "a.mp3",
     [](const fs::path& dir) { writeFile(dir / "a.mp3", "shorter"); }, "shorter"},
    {"removed", plainFile, "a.mp3", [](const fs::path& dir) { fs::remove(dir / "a.mp3"); },
     nullptr},
    {"written through another name",
     [](const fs::path& dir) {
         fs::create_directory(dir / "elsewhere");
         writeFile(dir / "elsewhere" / "b", "old contents");
         // a.mp3 and elsewhere/b are one file under two names, so the change is made without
         // touching the name that was looked up.
         fs::create_hard_link(dir / "elsewhere" / "b", dir / "a.mp3");
     },
     "a.mp3", [](const fs::path& dir) { writeFile(dir / "elsewhere" / "b", "via b"); }, "via b"},
    {"link retargeted",
     [](const fs::path& dir) {
         fs::create_directory(dir / "one");
         fs::create_directory(dir / "two");
         writeFile(dir / "one" / "a.mp3", "old contents");
         writeFile(dir / "two" / "a.mp3", "the second folder");
         // The link target "one" is relative and resolves inside `dir`; retargeting it changes
         // what "link/a.mp3" means while the file in "one" stays untouched.
         fs::create_directory_symlink("one", dir / "link");
     },
     "link/a.mp3",
     [](const fs::path& dir) {
         fs::remove(dir / "link");
         fs::create_directory_symlink("two", dir / "link");
     },
     "the second folder"},
    {"folder on the way replaced",
     [](const fs::path& dir) {
         fs::create_directory(dir / "sub");
         writeFile(dir / "sub" / "a.mp3", "old contents");
     },
     "sub/a.mp3",
     [](const fs::path& dir) {
         // The path string stays the same, but a folder on the way is now a different folder.
         fs::rename(dir / "sub", dir / "sub-old");
         fs::create_directory(dir / "sub");
         writeFile(dir / "sub" / "a.mp3", "in the new folder");
     },
     "in the new folder"},
};

class OpenFileCacheChange : public ::testing::TestWithParam<ChangeCase> {};

// `first` must stay usable after the change, as a response that is still running would need.
TEST_P(OpenFileCacheChange, IsNeverServedStale) {
    const ChangeCase& c = GetParam();
    TempDirectory dir;
    // The cache refuses paths that are not in standard form, so a temporary folder reached through
    // a symlink would make every lookup fail.
    const fs::path folder = fs::canonical(dir.path());
    c.setUp(folder);
    OpenFileCache cache;
    const std::string path = (folder / c.path).string();

    const auto first = cache.regularFile(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(contents(*first), "old contents");
    // Equal pointers show the second lookup came from the cache without reopening the file.
    EXPECT_EQ(cache.regularFile(path), first) << "a second lookup comes from the cache";

    c.change(folder);
    const auto after = cache.regularFile(path);
    if (c.expected == nullptr) {
        EXPECT_EQ(after, nullptr);
        return;
    }
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, first);
    EXPECT_EQ(after->length(), std::string(c.expected).size());
    EXPECT_EQ(contents(*after), c.expected);
    // A response still serving the old file goes on with what it opened.
    EXPECT_GE(first->descriptor(), 0);
}

// Test names may hold only letters, digits and underscores, so "replaced by a rename" becomes
// "replaced_by_a_rename".
INSTANTIATE_TEST_SUITE_P(Changes, OpenFileCacheChange, ::testing::ValuesIn(kChanges),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.name;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// Creating and removing other.mp3 changes the folder but not a.mp3, so the entry is kept. Moving
// the date back 400 days must give a new entry that is at least 399 days older.
TEST(OpenFileCache, ANewDateIsSeenAndUnrelatedChangesKeepTheEntry) {
    TempDirectory dir;
    const fs::path folder = fs::canonical(dir.path());
    plainFile(folder);
    OpenFileCache cache;
    const std::string path = (folder / "a.mp3").string();
    const auto first = cache.regularFile(path);
    ASSERT_NE(first, nullptr);

    writeFile(folder / "other.mp3", "unrelated");
    fs::remove(folder / "other.mp3");
    EXPECT_EQ(cache.regularFile(path), first);

    const auto date = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(folder / "a.mp3", date);
    const auto after = cache.regularFile(path);
    ASSERT_NE(after, nullptr);
    EXPECT_LT(after->lastModified(), first->lastModified() - std::chrono::hours(24 * 399));
}

TEST(OpenFileCache, KeepsOnlyRegularFilesNamedInStandardForm) {
    TempDirectory dir;
    const fs::path folder = fs::canonical(dir.path());
    plainFile(folder);
    fs::create_directory(folder / "sub");
    OpenFileCache cache;
    // The list covers a folder, a missing file, "." and ".." components, a doubled slash and a
    // relative path; none of them may be added to the cache.
    for (const std::string& path :
         {folder.string() + "/sub", folder.string() + "/missing.mp3", folder.string() + "/./a.mp3",
          folder.string() + "/sub/../a.mp3", folder.string() + "//a.mp3", std::string("a.mp3")}) {
        EXPECT_EQ(cache.regularFile(path), nullptr) << path;
    }
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_NE(cache.regularFile((folder / "a.mp3").string()), nullptr);
    EXPECT_EQ(cache.size(), 1u);
}

// kMaxEntries + 1 different files go in. The size is checked after each insert, and the newest
// file must still come back as the same object.
TEST(OpenFileCache, StaysWithinItsBound) {
    TempDirectory dir;
    const fs::path folder = fs::canonical(dir.path());
    OpenFileCache cache;
    std::shared_ptr<CachedFile> last;
    for (std::size_t i = 0; i <= OpenFileCache::kMaxEntries; ++i) {
        const fs::path path = folder / ("f" + std::to_string(i) + ".mp3");
        writeFile(path, std::to_string(i));
        last = cache.regularFile(path.string());
        ASSERT_NE(last, nullptr);
        EXPECT_LE(cache.size(), OpenFileCache::kMaxEntries);
    }
    const auto lastName = "f" + std::to_string(OpenFileCache::kMaxEntries) + ".mp3";
    EXPECT_EQ(cache.regularFile((folder / lastName).string()), last);
}

} // namespace
} // namespace tarvo
