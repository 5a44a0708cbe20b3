// The dscl and pwpolicy stand-ins over the local directory.

#include <sstream>

#include <gtest/gtest.h>

#include "platform/commands/PlatformCommand.h"
#include "tests/platform/directory/DirectoryUsers.h"

namespace tarvo::commands {
namespace {

// Exit status plus everything the command wrote to each stream.
struct Run {
    int status;
    std::string out;
    std::string err;
};

// Runs the named command in-process through runPlatformCommand, capturing both streams in string
// streams.
Run run(std::string_view name, std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    int status = runPlatformCommand(name, args, out, err);
    return {status, out.str(), err.str()};
}

TEST(DirectoryCommands, AnswerEveryOtherFormWithAUsageError) {
    // Wrong node, missing arguments, -list, a group path, an empty user name, and passwd with too
    // few or too many words. Then pwpolicy with no arguments, a missing or non-"on" switch, an
    // unknown hash type, -getpolicy, and -a in place of -u.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"dscl", {}},
        {"dscl", {".", "-read"}},
        {"dscl", {"/Local/Default", "-read", "/Users/a", "Password"}},
        {"dscl", {".", "-list", "/Users"}},
        {"dscl", {".", "-read", "/Groups/a", "Password"}},
        {"dscl", {".", "-read", "/Users/", "Password"}},
        {"dscl", {".", "passwd", "/Users/a"}},
        {"dscl", {".", "passwd", "/Users/a", "old", "new"}},
        {"pwpolicy", {}},
        {"pwpolicy", {"-u", "a", "-sethashtypes", "SMB-NT"}},
        {"pwpolicy", {"-u", "a", "-sethashtypes", "SMB-NT", "yes"}},
        {"pwpolicy", {"-u", "a", "-sethashtypes", "MD5; reboot", "on"}},
        {"pwpolicy", {"-u", "a", "-getpolicy"}},
        {"pwpolicy", {"-a", "a", "-sethashtypes", "SMB-NT", "on"}},
    };
    for (const auto& [name, args] : cases) {
        auto result = run(name, args);
        // Every one of these forms must exit with status 64 and print a usage line.
        EXPECT_EQ(result.status, 64) << name << " " << ::testing::PrintToString(args);
        EXPECT_NE(result.err.find("usage:"), std::string::npos);
    }
}

TEST(DirectoryCommands, ReadSetThePasswordAndSwitchHashTypes) {
    // The user has to be created through the account programs, so this test needs root.
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    test::DirectoryRoot root;
    root.addUser("alice", 1000);

    // An unknown user fails and must not print the masked password line.
    auto missing = run("dscl", {".", "-read", "/Users/nobody", "Password"});
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.out.find("********"), std::string::npos);

    auto read = run("dscl", {".", "-read", "/Users/alice", "Password", "UniqueID"});
    EXPECT_EQ(read.status, 0) << read.err;
    // The password is never shown, only a mask. The attributes come back in the order asked for,
    // one "Name: value" line each.
    EXPECT_EQ(read.out, "Password: ********\nUniqueID: 1000\n");

    // Quotes, a backslash, "$" and backticks; checkPassword passing proves the text was stored as
    // given, not read by a shell.
    const std::string password = "\"\\'$ `id` \"";
    auto set = run("dscl", {".", "passwd", "/Users/alice", password});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(root.directory().checkPassword("alice", password));

    EXPECT_EQ(run("pwpolicy", {"-u", "alice", "-sethashtypes", "SMB-NT", "on"}).status, 0);
    // The new user's AuthenticationAuthority ends up listing SMB-NT as its only hash type.
    EXPECT_EQ(run("dscl", {".", "-read", "/Users/alice", "AuthenticationAuthority"}).out,
              "AuthenticationAuthority: ;ShadowHash;HASHLIST:<SMB-NT>\n");
    EXPECT_NE(run("pwpolicy", {"-u", "nobody", "-sethashtypes", "SMB-NT", "on"}).status, 0);
}

} // namespace
} // namespace tarvo::commands
