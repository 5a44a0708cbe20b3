/*
 * Drives TMDirectoryServices against a real local directory that DirectoryRoot builds for each
 * test. A ForwardingRecorder runs the account programs and keeps every command line, so tests can
 * check exact arguments. Each test first requires the account programs, then makes the root and
 * then the services object, and reads results back through the root rather than through the
 * services. The cases cover picking a free user ID, creating the share login account with its
 * attributes and password, setting passwords full of shell characters, and deleting accounts by
 * name prefix together with their hash files.
 */
#include <gtest/gtest.h>

#include "platform/directory/DirectoryAttributes.h"
#include "tests/platform/directory/DirectoryUsers.h"
#include "tests/support/TestProcess.h"
#include "tests/tool/ForwardingRecorder.h"
#include "tool/TMDirectoryServices.h"

namespace tarvo::tool {
namespace {

namespace a = directory::attributes;
using directory::LocalDirectory;
using test::DirectoryRoot;

// Lives for the whole test program, so every test's services object writes its logs into the same
// temporary home.
const tarvo::testing::TempHome home; // for the facade's log files

TEST(TMDirectoryServices, UnusedUserIDIsTheFirstFreeFrom301) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    DirectoryRoot root;
    ForwardingRecorder runner;
    auto services = TMDirectoryServices::create(runner);
    ASSERT_TRUE(services);
    // With no users in the root, the search starts at 301 and finds it free.
    EXPECT_EQ(services->unusedUserID(), 301);
    root.addUser("first", 301);
    root.addUser("second", 302);
    root.addUser("far", 305);
    // 301 and 302 are taken, so the first gap is 303. The search stops at the lowest free ID
    // instead of going above the highest one, 305.
    EXPECT_EQ(services->unusedUserID(), 303);
}

TEST(TMDirectoryServices, CreatesTheShareLoginAccountWithItsAttributesAndPassword) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    DirectoryRoot root;
    root.addUser("first", 301);
    ForwardingRecorder runner;
    auto services = TMDirectoryServices::create(runner);
    ASSERT_TRUE(services);
    // Quotes, a backslash, a dollar sign and backticks would be altered or run if the password
    // passed through a shell, so the checkPassword below shows it arrived byte for byte.
    const std::string password = "p\"w\\d'$x `y` 1";
    ASSERT_TRUE(services->createUserNamed("Tarvo", "TarvoDMS", password));

    auto user = root.user("TarvoDMS");
    ASSERT_TRUE(user);
    // The root already holds 301, so the new account takes the next free ID, 302, and its group ID
    // matches it.
    EXPECT_EQ(user->uid, 302u);
    EXPECT_EQ(user->gid, user->uid);
    EXPECT_EQ(user->home, "/dev/null");
    EXPECT_EQ(user->shell, "/usr/bin/false");
    EXPECT_EQ(user->realName, "Tarvo");
    EXPECT_EQ(
        user->values(a::kComment),
        (std::vector<std::string>{"Tarvo Audiants connect to this computer using this login"}));
    // The directory's password attribute holds only a mask; the real secret is checked through
    // checkPassword.
    EXPECT_EQ(user->values(a::kPassword), (std::vector<std::string>{"********"}));
    EXPECT_EQ(
        user->authenticationAuthority,
        (std::vector<std::string>{";ShadowHash;HASHLIST:<SALTED_SHA1,SMB-NT,SMB-LAN-MANAGER>"}));
    // 36 characters is the length of a hyphenated UUID string.
    EXPECT_EQ(user->generatedUID.size(), 36u);
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", password));

    // The password reaches the directory tool as one argument, unchanged.
    ASSERT_FALSE(runner.lines.empty());
    // Only the last recorded line is compared, so the passwd call must be the final command of the
    // creation.
    EXPECT_EQ(runner.lines.back(),
              (std::vector<std::string>{"dscl", ".", "passwd", "/Users/TarvoDMS", password}));

    // An existing name is not touched.
    EXPECT_FALSE(services->createUserNamed("Other", "TarvoDMS", "other"));
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", password));
    EXPECT_EQ(root.user("TarvoDMS")->realName, "Tarvo");
    // Empty values and an oversized step answer NO without creating anything.
    EXPECT_FALSE(services->createUserNamed("Tarvo", "TarvoDMS1", ""));
    EXPECT_FALSE(services->createUserNamed("Tarvo", "TarvoDMS1", std::string(4090, 'x')));
    // Neither refused call may leave an account under the new name.
    EXPECT_FALSE(root.user("TarvoDMS1"));
}

TEST(TMDirectoryServices, SetTenSevenPasswordHandsEveryCharacterToTheDirectory) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    DirectoryRoot root;
    root.addUser("alice", 400);
    ForwardingRecorder runner;
    auto services = TMDirectoryServices::create(runner);
    ASSERT_TRUE(services);
    for (const std::string password : {"\"quoted\" \\ 'single' $HOME", "$(touch x); `id`"}) {
        services->setTenSevenPassword(password, "alice");
        EXPECT_TRUE(root.directory().checkPassword("alice", password)) << password;
    }
    // Had the second password reached a shell, its command substitution would have created x in
    // the working folder.
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(TMDirectoryServices, DeletesPrefixedAccountsAndTheirHashFilesButSparesRealUsers) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    DirectoryRoot root;
    ForwardingRecorder runner;
    auto services = TMDirectoryServices::create(runner);
    ASSERT_TRUE(services);
    // Nothing to delete is a success.
    EXPECT_TRUE(services->deleteUsersWithNamesBeginningWith("TarvoDMS"));

    // The third argument sets each account's generated UID, which names its shadow hash file, so
    // the test can find those files by ID.
    root.addUser("TarvoDMS", 500, "AAAAAAAA-0000-0000-0000-000000000500");
    root.addUser("TarvoDMS1", 302, "AAAAAAAA-0000-0000-0000-000000000302");
    root.addUser("TarvoDMSOwner", 501, "AAAAAAAA-0000-0000-0000-000000000501");
    root.addUser("tarvodms2", 303);
    root.addUser("XTarvoDMS", 304);
    for (const char* name : {"TarvoDMS", "TarvoDMS1", "TarvoDMSOwner"}) {
        // Enabling the SMB-NT hash type before setting the password makes the directory also write
        // a samba hash file named after the account.
        ASSERT_TRUE(root.directory().setHashType(name, "SMB-NT", true));
        ASSERT_TRUE(root.directory().setPassword(name, "secret"));
    }
    auto shadowHash = [](const char* id) {
        return LocalDirectory::shadowHashFolder() /
               ("AAAAAAAA-0000-0000-0000-000000000" + std::string(id));
    };
    ASSERT_TRUE(std::filesystem::exists(shadowHash("500")));
    ASSERT_TRUE(std::filesystem::exists(LocalDirectory::sambaHashFolder() / "TarvoDMS"));

    // Matching is case-sensitive and anchored at the start, so tarvodms2 and XTarvoDMS stay.
    // TarvoDMSOwner also begins with the prefix yet survives, so the prefix alone does not decide
    // deletion.
    EXPECT_TRUE(services->deleteUsersWithNamesBeginningWith("TarvoDMS"));
    EXPECT_FALSE(root.user("TarvoDMS"));
    EXPECT_FALSE(root.user("TarvoDMS1"));
    for (const char* name : {"TarvoDMSOwner", "tarvodms2", "XTarvoDMS"}) {
        EXPECT_TRUE(root.user(name)) << name;
    }
    for (const char* id : {"500", "302"}) {
        EXPECT_FALSE(std::filesystem::exists(shadowHash(id))) << id;
        // The .state file beside each shadow hash must be removed as well.
        EXPECT_FALSE(std::filesystem::exists(shadowHash(id).string() + ".state")) << id;
    }
    EXPECT_FALSE(std::filesystem::exists(LocalDirectory::sambaHashFolder() / "TarvoDMS"));
    EXPECT_TRUE(std::filesystem::exists(shadowHash("501")));
    EXPECT_TRUE(std::filesystem::exists(LocalDirectory::sambaHashFolder() / "TarvoDMSOwner"));
    // The spared account still authenticates, so its hash files were left intact.
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMSOwner", "secret"));
}

} // namespace
} // namespace tarvo::tool
