/*
 * Tests four pieces of the local user directory. UserDatabase's parsers for passwd, group, shadow
 * and login.defs text and HashList's editing of the ShadowHash entry in an authentication
 * authority are pure string tests. LocalDirectory creates, sets passwords for and deletes a user
 * through the system's account programs inside a DirectoryRoot, so that test skips without root.
 * CBIdentityAuthority lists login users from the passwd and login.defs files that the test writes
 * into a TempRoot.
 */
#include "platform/directory/LocalDirectory.h"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/directory/CBIdentityAuthority.h"
#include "platform/directory/HashList.h"
#include "platform/directory/UserDatabase.h"
#include "tests/platform/directory/DirectoryUsers.h"

namespace tarvo::directory {
namespace {

namespace a = attributes;
using test::DirectoryRoot;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UserDatabase, ReadsEntriesAndSkipsWhatIsNone) {
    // Kept: the root line, and the CRLF line with its trailing "\r" stripped from the shell.
    // Dropped: the comment, the "+" line, the line with too few fields, the non-numeric uid and
    // the blank line, which leaves 2 entries.
    auto entries = UserDatabase::parsePasswd("root:x:0:0:root:/root:/bin/bash\n"
                                             "# a comment\n"
                                             "+nis::::::\n"
                                             "short:x:1:1:too few\n"
                                             "badid:x:abc:1::/:/bin/sh\n"
                                             "alice:x:1000:1000:Alice A,,,:/home/alice:/bin/zsh\r\n"
                                             "\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "alice");
    EXPECT_EQ(entries[1].uid, 1000u);
    // The gecos field is kept whole, commas included.
    EXPECT_EQ(entries[1].gecos, "Alice A,,,");
    EXPECT_EQ(entries[1].shell, "/bin/zsh");

    // An empty member field gives an empty list, and "bad:x:" has too few fields, so 2 groups
    // remain.
    auto groups = UserDatabase::parseGroup("audio:x:29:alice,bob\nempty:x:5:\nbad:x:\n");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].members, (std::vector<std::string>{"alice", "bob"}));
    EXPECT_TRUE(groups[1].members.empty());

    // Returns the second field of the line whose name matches, here "!" as it stands.
    EXPECT_EQ(UserDatabase::shadowHash("a:$6$s$h:1::::::\nb:!:1::::::\n", "b"), "!");
    // Names must match exactly, so "ab" finds nothing on the "a" line.
    EXPECT_FALSE(UserDatabase::shadowHash("a:x:1\n", "ab"));
    // The commented line and the longer UID_MINX key are skipped, and tabs and spaces both
    // separate the key from its value, giving 500.
    EXPECT_EQ(UserDatabase::loginDefsNumber("#UID_MIN 5\nUID_MIN\t\t 500\nUID_MINX 7\n", "UID_MIN"),
              500);
}

TEST(HashList, SwitchesTypesInTheShadowHashValue) {
    std::vector<std::string> authority = {
        ";Kerberosv5;;x@LKDC;", ";ShadowHash;HASHLIST:<SALTED_SHA1,SMB-NT,SMB-LAN-MANAGER>"};
    struct Step {
        const char* type;
        bool on;
        const char* expected;
    };
    // Turning a type off removes it and keeps the rest in order. Turning one on appends it at the
    // end, and turning on a type already present changes nothing. For example, with only
    // SMB-LAN-MANAGER left, adding SALTED-SHA512 gives "SMB-LAN-MANAGER,SALTED-SHA512".
    const Step steps[] = {
        {"SALTED_SHA1", false, "SMB-NT,SMB-LAN-MANAGER"},
        {"SMB-NT", false, "SMB-LAN-MANAGER"},
        {"SALTED-SHA512", true, "SMB-LAN-MANAGER,SALTED-SHA512"},
        {"SMB-NT", true, "SMB-LAN-MANAGER,SALTED-SHA512,SMB-NT"},
        {"SMB-NT", true, "SMB-LAN-MANAGER,SALTED-SHA512,SMB-NT"},
        {"SMB-LAN-MANAGER", false, "SALTED-SHA512,SMB-NT"},
    };
    for (const auto& step : steps) {
        HashList::setType(authority, step.type, step.on);
        EXPECT_EQ(HashList::fromAuthority(authority).text(), step.expected) << step.type;
    }
    // Only the ShadowHash entry is rewritten; the Kerberos entry stays byte for byte.
    EXPECT_EQ(authority[0], ";Kerberosv5;;x@LKDC;");
    EXPECT_EQ(authority[1], ";ShadowHash;HASHLIST:<SALTED-SHA512,SMB-NT>");

    std::vector<std::string> none;
    // With no ShadowHash entry at all, switching a type on creates one that holds just that type.
    HashList::setType(none, "SMB-NT", true);
    EXPECT_EQ(none, (std::vector<std::string>{";ShadowHash;HASHLIST:<SMB-NT>"}));
    // Text that is not a known type name is refused.
    EXPECT_FALSE(HashList::isKnownType("SHA1; rm -rf /"));
}

TEST(LocalDirectory, CreatesSetsThePasswordAndDeletesThroughTheSystemsPrograms) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    DirectoryRoot root;
    auto directory = root.directory();
    const LocalDirectory::Attributes attributes = {
        {std::string(a::kRecordName), "TarvoDMS"},
        {std::string(a::kGeneratedUID), "0A1B2C3D-0000-1111-2222-333344445555"},
        {std::string(a::kUniqueID), "301"},
        {std::string(a::kPrimaryGroupID), "301"},
        {std::string(a::kComment), "a comment: with a colon"},
        {std::string(a::kPassword), "********"},
        {std::string(a::kUserShell), "/usr/bin/false"},
        {std::string(a::kHomeDirectory), "/dev/null"},
        {std::string(a::kRealName), "Tarvo"},
        {std::string(a::kAuthenticationAuthority), ";ShadowHash;HASHLIST:<SALTED-SHA512,SMB-NT>"}};
    ASSERT_TRUE(directory.createUser(attributes));
    // The passwd line takes its gecos from RealName. The Comment, whose colon would split a passwd
    // field, is not written here, yet it comes back below, so it is kept outside passwd.
    EXPECT_EQ(readText(root.root().resolve("/etc/passwd")),
              "TarvoDMS:x:301:301:Tarvo:/dev/null:/usr/bin/false\n");

    auto user = root.user("TarvoDMS");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid, 301u);
    EXPECT_EQ(user->gid, 301u);
    EXPECT_EQ(user->home, "/dev/null");
    EXPECT_EQ(user->shell, "/usr/bin/false");
    EXPECT_EQ(user->values(a::kComment), (std::vector<std::string>{"a comment: with a colon"}));
    EXPECT_EQ(user->generatedUID, "0A1B2C3D-0000-1111-2222-333344445555");

    // Creating the same record name a second time fails with kRecordAlreadyExists.
    auto taken = directory.createUser(attributes);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, LocalDirectory::kRecordAlreadyExists);

    const std::string password = "a\"b\\c'd$e `f` g";
    ASSERT_TRUE(directory.setPassword("TarvoDMS", password));
    EXPECT_TRUE(directory.checkPassword("TarvoDMS", password));
    // A prefix of the password fails, so the whole text, shell characters included, went into the
    // hash.
    EXPECT_FALSE(directory.checkPassword("TarvoDMS", "a\"b\\c'd$e"));
    // The shadow hash file is named after the generated UID and must be readable by its owner only
    // (0600); the samba hash file is named after the user.
    auto shadowHash = LocalDirectory::shadowHashFolder() / user->generatedUID;
    auto sambaHash = LocalDirectory::sambaHashFolder() / "TarvoDMS";
    struct stat info {};
    ASSERT_EQ(::stat(shadowHash.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::filesystem::exists(sambaHash));

    ASSERT_TRUE(directory.deleteUser("TarvoDMS"));
    EXPECT_FALSE(root.user("TarvoDMS"));
    EXPECT_FALSE(std::filesystem::exists(LocalDirectory::recordFile("TarvoDMS")));
    // Deleting the user also removes its record file and the group made for it, leaving /etc/group
    // empty.
    EXPECT_EQ(readText(root.root().resolve("/etc/group")), "")
        << "the group made for the user goes with it";
    // A second delete fails with kRecordNotFound.
    auto missing = directory.deleteUser("TarvoDMS");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, LocalDirectory::kRecordNotFound);
}

TEST(CBIdentityAuthority, VisibleUsersAreLoginUsersFromUidMin) {
    test::TempRoot root;
    root.write("/etc/passwd", "root:x:0:0:root:/root:/bin/bash\n"
                              "TarvoDMS:x:301:301:Tarvo:/dev/null:/usr/bin/false\n"
                              "svc:x:600:600::/var/svc:/usr/sbin/nologin\n"
                              "alice:x:700:700:Alice,,,:/home/alice:/bin/bash\n"
                              "bob:x:1000:1000:Bob:/home/bob:/bin/zsh\n"
                              "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
                              "noshell:x:1001:1001::/home/noshell:\n");
    auto names = [] {
        std::vector<std::string> result;
        for (const auto& identity : CBIdentityAuthority::visibleUsers()) {
            result.push_back(identity.posixName);
        }
        return result;
    };
    // With no login.defs only bob is listed. root and 301 fall below the minimum, svc and nobody
    // have nologin shells, and noshell is left out despite a uid above bob's, so an empty shell
    // excludes an account.
    EXPECT_EQ(names(), (std::vector<std::string>{"bob"}));
    root.write("/etc/login.defs", "UID_MIN 500\nUID_MAX 60000\n");
    // UID_MIN 500 lets alice in, but svc at 600 stays out for its nologin shell; users come back
    // in passwd order.
    EXPECT_EQ(names(), (std::vector<std::string>{"alice", "bob"}));
    auto users = CBIdentityAuthority::visibleUsers();
    // The full name is the gecos text up to its first comma.
    EXPECT_EQ(users[0].fullName, "Alice");
    EXPECT_EQ(users[0].homeDirectory, "/home/alice");

    std::filesystem::remove(root.resolve("/etc/passwd"));
    // A missing passwd file gives an empty list.
    EXPECT_TRUE(CBIdentityAuthority::visibleUsers().empty());
}

} // namespace
} // namespace tarvo::directory
