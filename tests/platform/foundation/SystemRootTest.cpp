/*
 * Checks how SystemRoot maps paths using TARVO_ROOT: the root itself, paths resolved beneath it,
 * tilde expansion from HOME that ignores the root, and the fallback to the password database when
 * HOME is empty. EnvironmentGuard changes one variable for a scope and then puts back the old
 * value, so tests leave the process environment as they found it.
 */
#include "platform/foundation/SystemRoot.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Sets or unsets one environment variable for a test and restores it after.
class EnvironmentGuard {
public:
    // Saves the previous value, if any, before changing it; a null value unsets the variable.
    EnvironmentGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Guards in one scope are destroyed in reverse order, so the guard created first restores its
    // saved value last.
    ~EnvironmentGuard() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // The pointer is stored, not copied, so name must outlive the guard; every caller here passes
    // a string literal.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(SystemRootTest, RootComesFromTarvoRootOrIsTheFileSystemRoot) {
    {
        const EnvironmentGuard root("TARVO_ROOT", "/tmp/some root");
        EXPECT_EQ(SystemRoot::root(), "/tmp/some root");
    }
    {
        const EnvironmentGuard root("TARVO_ROOT", nullptr);
        EXPECT_EQ(SystemRoot::root(), "/");
    }
    {
        // An empty TARVO_ROOT is treated like an unset one and gives "/".
        const EnvironmentGuard root("TARVO_ROOT", "");
        EXPECT_EQ(SystemRoot::root(), "/");
    }
}

TEST(SystemRootTest, ResolvePlacesAbsolutePathsUnderTheRoot) {
    const EnvironmentGuard root("TARVO_ROOT", "/srv/test-root");
    EXPECT_EQ(SystemRoot::resolve("/Users/Shared/Tarvo/Shares.plist"),
              "/srv/test-root/Users/Shared/Tarvo/Shares.plist");
    // Extra leading slashes collapse, so "///var/db/x" lands at the root's var/db/x. The relative
    // "Library" is also placed under the root.
    EXPECT_EQ(SystemRoot::resolve("///var/db/x"), "/srv/test-root/var/db/x");
    EXPECT_EQ(SystemRoot::resolve("Library"), "/srv/test-root/Library");
    // This second guard unsets TARVO_ROOT within the same scope; resolve then returns an absolute
    // path unchanged.
    const EnvironmentGuard noRoot("TARVO_ROOT", nullptr);
    EXPECT_EQ(SystemRoot::resolve("/Library/Logs"), "/Library/Logs");
}

TEST(SystemRootTest, ExpandTildeUsesHomeAndIgnoresTheRoot) {
    const EnvironmentGuard root("TARVO_ROOT", "/srv/test-root");
    const EnvironmentGuard home("HOME", "/home/share");
    EXPECT_EQ(SystemRoot::homeDirectory(), "/home/share");
    EXPECT_EQ(SystemRoot::expandTilde("~"), "/home/share");
    EXPECT_EQ(SystemRoot::expandTilde("~/Music/a b"), "/home/share/Music/a b");
    EXPECT_EQ(SystemRoot::expandTilde("~//Music"), "/home/share/Music");
    // Only "~" alone or followed by a slash is expanded; "~other" and a tilde in the middle of a
    // path are left as written.
    EXPECT_EQ(SystemRoot::expandTilde("~other/Music"), "~other/Music");
    EXPECT_EQ(SystemRoot::expandTilde("/Volumes/~/x"), "/Volumes/~/x");
    EXPECT_EQ(SystemRoot::expandTilde(""), "");
}

TEST(SystemRootTest, HomeFallsBackToThePasswordDatabase) {
    // With HOME empty, homeDirectory must still return a nonempty absolute path. The test does not
    // assume which user's home that is.
    const EnvironmentGuard home("HOME", "");
    const std::filesystem::path fallback = SystemRoot::homeDirectory();
    EXPECT_FALSE(fallback.empty());
    EXPECT_TRUE(fallback.is_absolute());
}

} // namespace
} // namespace tarvo
