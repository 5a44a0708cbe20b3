/*
 * Tests ShareConfiguration::load against files written into a temporary root at the fixed paths of
 * the shares list and the credentials file. Each table row says what to write at each path, or
 * nothing, and expects a parsed shares dictionary or null plus the credentials text or nothing.
 * The two results are judged apart, except that without a shares list the credentials are not read
 * at all. The rows make the credentials fail at each stage of reading them: hex text, the end of
 * the decrypted text, the strings-file format and a missing password.
 */
#include "http/ShareConfiguration.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "crypto/CredentialsRecord.h"
#include "crypto/Encryption.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsFile.h"
#include "tests/testsupport/TempRoot.h"

namespace tarvo {
namespace {

constexpr const char* kShares = "/Users/Shared/Tarvo/Shares.plist";
constexpr const char* kServerInfo = "/Library/Application Support/Tarvo/serverInfo";

// A one-entry list, "Music" with Path "/srv/Music", in the given format and returned as raw bytes;
// the test reads exactly this entry back.
std::string sharesList(PropertyList::Format format) {
    PlistValue::Dictionary music{{"Path", PlistValue::string("/srv/Music")}};
    PlistValue::Dictionary root{{"Music", PlistValue::dictionary(music)}};
    const auto bytes = PropertyList::serialize(PlistValue::dictionary(root), format);
    return {bytes.begin(), bytes.end()};
}

// Once loaded, name and password come back joined with nothing between them: "TarvoDMS" and
// "s3cret-Pass" give "TarvoDMSs3cret-Pass".
std::string serverInfo(const std::string& name, const std::string& pass) {
    return CredentialsRecord::encode(name, pass);
}

struct Case {
    const char* label;
    std::optional<std::string> shares;      // nullopt: no file
    std::optional<std::string> credentials; // nullopt: no file
    bool expectShares;
    std::optional<std::string> expectCreds;
};

// Makes failure output show the row's label rather than the row's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

class ShareConfigurationTable : public testing::TestWithParam<Case> {};

TEST_P(ShareConfigurationTable, LoadsWhatIsUsableAndClearsTheRest) {
    const Case& c = GetParam();
    test::TempRoot root;
    if (c.shares) {
        root.write(kShares, *c.shares);
    }
    if (c.credentials) {
        root.write(kServerInfo, *c.credentials);
    }

    const auto loaded = ShareConfiguration::load();

    // Shares must be present exactly when the row expects them, and if present must hold the Music
    // entry unchanged.
    EXPECT_EQ(loaded.sharesConfig != nullptr, c.expectShares);
    if (loaded.sharesConfig) {
        const PlistValue* music = loaded.sharesConfig->find("Music");
        ASSERT_NE(music, nullptr);
        ASSERT_NE(music->find("Path"), nullptr);
        EXPECT_EQ(*music->find("Path")->asString(), "/srv/Music");
    }
    EXPECT_EQ(loaded.shareCreds, c.expectCreds);
}

// Built once and shared by several rows, so every credentials row starts from the same valid text.
const std::string kGood = serverInfo("TarvoDMS", "s3cret-Pass");
const std::string kXml = sharesList(PropertyList::Format::Xml);

std::string withoutZeroByte() {
    // One block that decrypts to eight non-zero bytes: the text has no end.
    const auto data = encryption::dataByEncryptingWithBlowfish("12345678");
    // Keeps only the first eight bytes of the encrypted data, a single block.
    return encryption::hexString(std::span(data).first(8));
}

// A broken, empty, truncated or array-rooted shares list loses only the shares, and the
// credentials still load. A trailing line end, odd length, non-hex text or empty text loses only
// the credentials.
INSTANTIATE_TEST_SUITE_P(
    Files, ShareConfigurationTable,
    testing::Values(
        Case{"both present", kXml, kGood, true, "TarvoDMSs3cret-Pass"},
        Case{"binary shares list", sharesList(PropertyList::Format::Binary), kGood, true,
             "TarvoDMSs3cret-Pass"},
        Case{"no shares list: credentials are not read", std::nullopt, kGood, false, std::nullopt},
        Case{"no credentials file", kXml, std::nullopt, true, std::nullopt},
        Case{"shares list is garbage", "garbage\x01\x02", kGood, false, "TarvoDMSs3cret-Pass"},
        Case{"shares list is empty", "", kGood, false, "TarvoDMSs3cret-Pass"},
        Case{"shares list truncated", kXml.substr(0, kXml.size() / 2), kGood, false,
             "TarvoDMSs3cret-Pass"},
        Case{"shares list root is an array", "<plist><array><string>Music</string></array></plist>",
             kGood, false, "TarvoDMSs3cret-Pass"},
        Case{"credentials with a trailing line end", kXml, kGood + "\n", true, std::nullopt},
        Case{"credentials of odd length", kXml, kGood.substr(1), true, std::nullopt},
        Case{"credentials not hexadecimal", kXml, std::string(kGood.size(), 'z'), true,
             std::nullopt},
        Case{"credentials empty", kXml, "", true, std::nullopt},
        Case{"credentials without a zero byte", kXml, withoutZeroByte(), true, std::nullopt},
        Case{"credentials are not a strings file", kXml,
             encryption::hexStringByEncryptingWithBlowfish("\"name\" = {{{"), true, std::nullopt},
        Case{"credentials without a password", kXml,
             encryption::hexStringByEncryptingWithBlowfish(
                 StringsFile::encode({{"rev", "1"}, {"name", "TarvoDMS"}})),
             true, std::nullopt},
        Case{"hard characters survive", kXml, serverInfo("Tarvo \"DMS\"\\", "p\nä\"=;"), true,
             "Tarvo \"DMS\"\\p\nä\"=;"}),
    [](const testing::TestParamInfo<Case>& caseInfo) {
        // Parameter names must be letters, digits and underscores only, so every other character
        // of the label becomes "_".
        std::string name;
        for (const char ch : std::string(caseInfo.param.label)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

TEST(ShareConfiguration, RefusesAHugeSharesListUnread) {
    test::TempRoot root;
    root.write(kShares, "");
    // The file grows to 64 MiB of zero bytes, which load refuses for its size. The credentials
    // still load because a shares list exists.
    std::filesystem::resize_file(root.resolve(kShares), 64ull * 1024 * 1024);
    root.write(kServerInfo, kGood);

    const auto loaded = ShareConfiguration::load();

    EXPECT_EQ(loaded.sharesConfig, nullptr);
    EXPECT_EQ(loaded.shareCreds, "TarvoDMSs3cret-Pass");
}

} // namespace
} // namespace tarvo
