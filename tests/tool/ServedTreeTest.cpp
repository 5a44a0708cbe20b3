/*
 * Runs a full path end to end: the share tool's set file permissions command acts on a private
 * music tree, then the real daemon, running as the share login account, serves that tree over HTTP
 * to signed requests. The first run, with do add permissions false, only creates the account, so
 * the daemon can start under it, and fetching a song must then fail. The second run grants access,
 * after which the song, a subfolder's file and the folder listing come back. Shares.plist maps the
 * Live share to the tree, and serverInfo gives the daemon the account's credentials.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/CredentialsRecord.h"
#include "crypto/RequestSignature.h"
#include "platform/foundation/PropertyList.h"
#include "tests/http/RawHTTPClient.h"
#include "tests/testsupport/DaemonProcess.h"
#include "tests/testsupport/TempRoot.h"
#include "tests/tool/ShareToolRun.h"

namespace tarvo::tool {
namespace {

namespace fs = std::filesystem;

// The daemon starts on port 0, so the port it actually bound is read from this log line.
constexpr std::string_view kStartedMarker = "HTTPServer: Started HTTP server on port ";
constexpr const char* kPass = "Xy7pQ2rT9mLk4Wz8Vb3n";

// Signs each request with a digest of the URI and the account name joined to its password,
// matching what serverInfo holds. The connection closes after one response.
std::optional<test::RawHTTPClient::Response> signedGet(std::uint16_t port, const std::string& uri) {
    test::RawHTTPClient client(port);
    std::string head = "GET " + uri + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Hash " +
                       RequestSignature::hexDigest(uri, std::string("TarvoDMS") + kPass) +
                       "\r\nConnection: close\r\n\r\n";
    if (!client.send(head)) {
        return std::nullopt;
    }
    return client.readResponse();
}

// The whole road: a music tree private to its owner, the share login
// account granted read access by the tool, and the real daemon running as
// that account serving it.
TEST(ServedTree, APrivateFolderIsServedByTheDaemonOnlyAfterSetFilePermissions) {
    test::TempRoot root;
    const PrivateMusicTree songs(root.path(), "first song", "second song");
    const fs::path& tree = songs.tree;
    const std::string adminHome = root.resolve("/admin").string();
    PlistValue::Dictionary request{{"command", PlistValue::string("set file permissions")},
                                   {"file path", PlistValue::string(tree.string())},
                                   {"do include enclosure", PlistValue::boolean(true)}};

    // Taking nothing away still makes the account the daemon runs as.
    request["do add permissions"] = PlistValue::boolean(false);
    ASSERT_EQ(runShareTool(request, adminHome).result, "tool result ok");
    auto account = userIdInRoot("TarvoDMS");
    ASSERT_TRUE(account);

    ASSERT_TRUE(PropertyList::writeFile(
        root.resolve("/Users/Shared/Tarvo/Shares.plist"),
        PlistValue::dictionary(
            {{"Live", PlistValue::dictionary({{"Path", PlistValue::string(tree.string())}})}})));
    root.write("/Library/Application Support/Tarvo/serverInfo",
               CredentialsRecord::encode("TarvoDMS", kPass));
    const fs::path logs = root.resolve("/Library/Logs/TarvoLibraryServer");
    fs::create_directories(logs);
    // The log folder is handed to the account, so the daemon running as it can write there.
    ASSERT_EQ(chown(logs.c_str(), *account, *account), 0);

    test::DaemonProcess daemon(root.path(), {{"TARVO_PORT", "0"}, {"HOME", "/"}}, *account);
    std::uint16_t port = 0;
    ASSERT_TRUE(daemon.waitForLog([&](const std::string& log) {
        const std::size_t at = log.find(kStartedMarker);
        if (at != std::string::npos) {
            // stoul stops at the first non-digit, so the rest of the log line is ignored.
            port = static_cast<std::uint16_t>(std::stoul(log.substr(at + kStartedMarker.size())));
        }
        return port != 0;
    })) << daemon.logText();

    const std::string song = "/Live/a%27b%24%28x%29.mp3";
    auto before = signedGet(port, song);
    ASSERT_TRUE(before);
    // Any non-200 status shows the private tree is closed to the account before permissions are
    // added.
    EXPECT_NE(before->status, 200);

    request["do add permissions"] = PlistValue::boolean(true);
    ASSERT_EQ(runShareTool(request, adminHome).result, "tool result ok");

    auto first = signedGet(port, song);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "first song");
    auto second = signedGet(port, "/Live/disc%202/track.mp3");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "second song");
    auto listing = signedGet(port, "/Live/");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200);
    EXPECT_NE(listing->body.find("disc 2"), std::string::npos) << listing->body;
}

} // namespace
} // namespace tarvo::tool
