/*
 * Unit tests for TMShareLogin against a temporary system root. They cover password generation, the
 * encrypted record format, the cached login file under the shared data folder, account name
 * choice, the custom login kept in user defaults and the server credentials file. Most account
 * tests call haveSavedTarvoLoginInfo or _pathToCachedTarvoLoginInfo with a ForwardingRecorder,
 * then check both the cache file and the user database through ShareLoginRoot. encryptedRecord
 * builds records by hand, so a test can make one that differs from a valid record in a single
 * field. The custom-login test works on the standard user defaults of the temporary home, so each
 * of its steps depends on the one before.
 */
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "crypto/CredentialsRecord.h"
#include "crypto/Encryption.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/StringsFile.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/directory/DirectoryUsers.h"
#include "tests/support/TestProcess.h"
#include "tests/tool/ForwardingRecorder.h"
#include "tool/TMFileSystemUtils.h"
#include "tool/TMShareLogin.h"

namespace tarvo::tool {
namespace {

using directory::LocalDirectory;
using test::DirectoryRoot;

const tarvo::testing::TempHome home; // log files and user defaults

std::string fileText(const std::filesystem::path& path) {
    // The read is capped at 1 << 20 bytes, and a failed read becomes an empty string.
    auto bytes = Files::readAll(path, 1 << 20);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string encryptedRecord(const StringsFile::Entries& entries) {
    return encryption::hexStringByEncryptingWithBlowfish(StringsFile::encode(entries));
}

// A temporary root with a user database and the shared data folder's parent.
class ShareLoginRoot : public DirectoryRoot {
public:
    // Creating /Users/Shared matters: without it there is no application data folder and therefore
    // no cache, as WithoutTheSharedFolderThereIsNoCache shows.
    ShareLoginRoot() { std::filesystem::create_directories(root().resolve("/Users/Shared")); }
    std::filesystem::path cache() const { return root().resolve("/Users/Shared/Tarvo/shareInfo"); }
};

TEST(TMShareLogin, PasswordsAreTwentyAlphabetCharacters) {
    // The alphabet must be 92 distinct characters. Then 300 passwords of 20 characters each must
    // be pairwise distinct and drawn only from that alphabet.
    auto alphabet = TMShareLogin::_passwordCharacters();
    ASSERT_EQ(alphabet.size(), 92u);
    EXPECT_EQ(alphabet.substr(0, 4), "\"\\12");
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), 92u);
    std::set<std::string> seen;
    std::set<char> used;
    for (int i = 0; i < 300; ++i) {
        auto password = TMShareLogin::_randomPasswordOfLength(TMShareLogin::kPasswordLength);
        ASSERT_EQ(password.size(), 20u);
        for (char c : password) {
            ASSERT_NE(alphabet.find(c), std::string_view::npos) << password;
            used.insert(c);
        }
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 300u);
    // 6000 draws over 92 characters reach every one of them, quotes and all.
    EXPECT_EQ(used.size(), 92u);
}

TEST(TMShareLogin, RecordsAreReadOnlyWithRevOneAndAName) {
    // The password mixes a double quote, a backslash, an apostrophe and a dollar sign, so the
    // round trip shows these survive encryption and parsing.
    TMShareLogin login("TarvoDMS", "p\"a\\s's$");
    auto back = TMShareLogin::infoFromString(login._stringByEncryptingLogin());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->loginName(), "TarvoDMS");
    EXPECT_EQ(back->password(), "p\"a\\s's$");

    // Each entry breaks a valid record in one way: no text, text that is not hex, rev 2, an empty
    // name, no name, no rev, or a login built without a name. infoFromString must refuse every one
    // of them.
    const std::optional<std::string> refused[] = {
        std::nullopt,
        "not hex",
        encryptedRecord({{"rev", "2"}, {"name", "TarvoDMS"}, {"pass", "x"}}),
        encryptedRecord({{"rev", "1"}, {"name", ""}, {"pass", "x"}}),
        encryptedRecord({{"rev", "1"}, {"pass", "x"}}),
        encryptedRecord({{"name", "TarvoDMS"}, {"pass", "x"}}),
        TMShareLogin(std::nullopt, "x")._stringByEncryptingLogin(),
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(TMShareLogin::infoFromString(text)) << text.value_or("(none)");
    }
}

TEST(TMShareLogin, CreatesTheAccountOnceAndHandsBackTheSameCache) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    ShareLoginRoot root;
    ForwardingRecorder runner;
    std::optional<std::vector<std::uint8_t>> first;
    // The first resolution creates the account and hands back the cached bytes. The cache must be
    // readable by its owner only (0600), inside a folder open to all (0777).
    ASSERT_TRUE(TMShareLogin::haveSavedTarvoLoginInfo(runner, &first));
    ASSERT_TRUE(first);
    struct stat info {};
    ASSERT_EQ(::stat(root.cache().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(root.cache().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0777u);

    auto login = TMShareLogin::infoFromString(std::string(first->begin(), first->end()));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->loginName(), "TarvoDMS");
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", *login->password()));
    // A freshly created account is not yet on the newer hash types, and no pwpolicy command has
    // run.
    EXPECT_FALSE(login->_passwordIsGoodFor10_7());
    EXPECT_TRUE(runner.linesOf("pwpolicy").empty());

    // The next resolution finds the account and moves it to the newer hash types.
    std::optional<std::vector<std::uint8_t>> second;
    // The second resolution returns the same bytes but runs pwpolicy five times, the first of
    // which turns SALTED_SHA1 off. Afterwards the authority lists SALTED-SHA512 and SMB-NT hashes,
    // and the same password still checks.
    ASSERT_TRUE(TMShareLogin::haveSavedTarvoLoginInfo(runner, &second));
    EXPECT_EQ(second, first);
    EXPECT_EQ(runner.linesOf("pwpolicy").size(), 5u);
    EXPECT_EQ(runner.linesOf("pwpolicy").front(),
              (std::vector<std::string>{"pwpolicy", "-u", "TarvoDMS", "-sethashtypes",
                                        "SALTED_SHA1", "off"}));
    EXPECT_TRUE(login->_passwordIsGoodFor10_7());
    EXPECT_EQ(root.user("TarvoDMS")->authenticationAuthority,
              (std::vector<std::string>{";ShadowHash;HASHLIST:<SALTED-SHA512,SMB-NT>"}));
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", *login->password()));

    // Once upgraded, later resolutions change nothing.
    ASSERT_TRUE(TMShareLogin::haveSavedTarvoLoginInfo(runner));
    EXPECT_EQ(runner.linesOf("pwpolicy").size(), 5u);
    EXPECT_EQ(TMShareLogin::savedLoginName(runner), "TarvoDMS");
}

TEST(TMShareLogin, AnUnusableCacheIsReplacedByANewLogin) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    // Each stale cache is unusable: rev 2, an empty name, or short text that is not a record.
    // Resolving the path must replace it with a new TarvoDMS login, and no account named after the
    // stale record appears.
    const std::string cases[] = {
        encryptedRecord({{"rev", "2"}, {"name", "Keep"}, {"pass", "x"}}),
        encryptedRecord({{"rev", "1"}, {"name", ""}, {"pass", "x"}}),
        "0123",
    };
    for (const auto& stale : cases) {
        ShareLoginRoot root;
        ForwardingRecorder runner;
        // The test asserts that the shared data folder is found under this root before the stale
        // file is placed in it.
        ASSERT_TRUE(TMFileSystemUtils::applicationDataDirectory());
        testing::writeFile(root.cache(), stale);
        ASSERT_EQ(TMShareLogin::_pathToCachedTarvoLoginInfo(runner), root.cache());
        auto login = TMShareLogin::infoFromPath(root.cache());
        ASSERT_TRUE(login) << stale;
        EXPECT_EQ(login->loginName(), "TarvoDMS");
        EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", *login->password()));
        EXPECT_FALSE(root.user("Keep"));
    }
}

TEST(TMShareLogin, ACachedAccountDeletedBehindTheToolsBackIsCreatedAgain) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    ShareLoginRoot root;
    ForwardingRecorder runner;
    ASSERT_TRUE(TMShareLogin::haveSavedTarvoLoginInfo(runner));
    // The cache text is kept so the test can show it stays unchanged while the deleted account is
    // made again with the cached password.
    const std::string cached = fileText(root.cache());
    auto login = TMShareLogin::infoFromPath(root.cache());
    ASSERT_TRUE(login);
    ASSERT_TRUE(root.directory().deleteUser("TarvoDMS"));

    ASSERT_TRUE(TMShareLogin::haveSavedTarvoLoginInfo(runner));
    EXPECT_EQ(fileText(root.cache()), cached);
    EXPECT_TRUE(root.user("TarvoDMS"));
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", *login->password()));
}

// With TarvoDMS and TarvoDMS1 taken, _randomLogin picks TarvoDMS2. Once TarvoDMS through TarvoDMS9
// are all taken, it returns nothing rather than try TarvoDMS10, and resolution then fails without
// writing a cache.
TEST(TMShareLogin, NamesAreTriedFromTarvoDMSToTarvoDMS9) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    ShareLoginRoot root;
    ForwardingRecorder runner;
    root.addUser("TarvoDMS", 1100);
    root.addUser("TarvoDMS1", 1101);
    auto login = TMShareLogin::_randomLogin(runner);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->loginName(), "TarvoDMS2");

    for (int i = 3; i <= 9; ++i) {
        root.addUser("TarvoDMS" + std::to_string(i), 1100 + i);
    }
    EXPECT_FALSE(TMShareLogin::_randomLogin(runner));
    EXPECT_FALSE(root.user("TarvoDMS10"));
    EXPECT_FALSE(TMShareLogin::haveSavedTarvoLoginInfo(runner));
    EXPECT_FALSE(std::filesystem::exists(root.cache()));
}

TEST(TMShareLogin, WithoutTheSharedFolderThereIsNoCache) {
    test::TempRoot root;
    ForwardingRecorder runner;
    // Without /Users/Shared the data folder is absent, resolution fails, and the recorder shows
    // that no command ran.
    EXPECT_FALSE(TMFileSystemUtils::applicationDataDirectory());
    EXPECT_FALSE(TMShareLogin::haveSavedTarvoLoginInfo(runner));
    EXPECT_TRUE(runner.lines.empty());
}

TEST(TMShareLogin, TheCustomLoginMovesOutOfThePlainDefaults) {
    auto& defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults.set("sharingLogin", PlistValue::string("me")));
    ASSERT_TRUE(defaults.set("sharingPassword", PlistValue::string("p'w")));
    // Reading the plain sharingLogin and sharingPassword keys moves them into the single "custom"
    // entry and removes both keys.
    auto custom = TMShareLogin::loginInfoFromUserDefaults();
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->loginName(), "me");
    EXPECT_EQ(custom->password(), "p'w");
    EXPECT_FALSE(defaults.string("sharingLogin"));
    EXPECT_FALSE(defaults.string("sharingPassword"));
    EXPECT_TRUE(defaults.string("custom"));

    // A password without a login leaves a record with no name: no custom login.
    ASSERT_TRUE(defaults.set("sharingPassword", PlistValue::string("lonely")));
    EXPECT_FALSE(TMShareLogin::loginInfoFromUserDefaults());
    EXPECT_FALSE(defaults.string("sharingPassword"));
    EXPECT_TRUE(defaults.string("custom"));

    // An empty login with a password is stored; both empty removes it.
    TMShareLogin::saveCustomLogin("", "pw");
    EXPECT_TRUE(defaults.string("custom"));
    TMShareLogin::saveCustomLogin("", "");
    EXPECT_FALSE(defaults.string("custom"));

    // A custom login is the account in use.
    TMShareLogin::saveCustomLogin("chosen", "pw");
    ForwardingRecorder runner;
    // A saved custom login is returned without running any command.
    EXPECT_EQ(TMShareLogin::savedLoginName(runner), "chosen");
    EXPECT_TRUE(runner.lines.empty());
    TMShareLogin::removeCustomLoginAndPasswordFromUserDefaults();
    EXPECT_FALSE(defaults.string("custom"));
}

// As root the client side starts the real shareTool beside this program.
TEST(TMShareLogin, TheClientGetsTheCustomLoginElseTheToolsLogin) {
    TARVO_REQUIRE_ACCOUNT_PROGRAMS();
    ShareLoginRoot root;
    TMShareLogin::saveCustomLogin("chosen", "pw");
    // With a custom login saved, the tool hands it back and no TarvoDMS account is made. After it
    // is removed, the tool creates TarvoDMS and returns the same password the cache holds.
    auto custom = TMShareLogin::runToolToGetLoginInfo();
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->loginName(), "chosen");
    EXPECT_FALSE(root.user("TarvoDMS"));

    TMShareLogin::removeCustomLoginAndPasswordFromUserDefaults();
    auto fetched = TMShareLogin::runToolToGetLoginInfo();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->loginName(), "TarvoDMS");
    EXPECT_TRUE(root.directory().checkPassword("TarvoDMS", *fetched->password()));
    auto cached = TMShareLogin::infoFromPath(root.cache());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->password(), fetched->password());
}

TEST(TMShareLogin, ServerCredentialsCarryTheNameWithAPasswordOfTheirOwn) {
    testing::TempDir dir;
    auto path = dir / "serverInfo";
    // The saved file decodes as a CredentialsRecord with the given name and a 20-character
    // password. Saving again to the same path writes a different password.
    ASSERT_TRUE(TMShareLogin::saveRandomPasswordInfoToPath(path, "TarvoDMS"));
    auto first = fileText(path);
    auto record = CredentialsRecord::decode(
        std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()));
    ASSERT_TRUE(record) << record.error().toString();
    EXPECT_EQ(record->name, "TarvoDMS");
    EXPECT_EQ(record->pass.size(), 20u);

    ASSERT_TRUE(TMShareLogin::saveRandomPasswordInfoToPath(path, "TarvoDMS"));
    auto again = TMShareLogin::infoFromPath(path);
    ASSERT_TRUE(again);
    EXPECT_NE(again->password(), record->pass);
}

} // namespace
} // namespace tarvo::tool
