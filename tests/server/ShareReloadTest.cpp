// A reload of the credentials while a file streams: open connections keep
// the credentials they were accepted with, new ones need the new ones.

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/server/ShareServerHarness.h"

namespace tarvo::test {
namespace {

constexpr std::size_t kLargeFileSize = 32 * 1024 * 1024;
constexpr std::size_t kFirstPiece = 64 * 1024;
// Keeps the server's writes waiting on a window far smaller than the file.
constexpr int kSmallReceiveBuffer = 64 * 1024;

std::string largeContents() {
    std::string contents(kLargeFileSize, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) {
        contents[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    }
    return contents;
}

int statusOf(std::uint16_t port, const std::string& uri, const std::string& creds) {
    RawHTTPClient client(port);
    if (!client.send(requestHead(uri, ShareServerHarness::authorization(uri, creds)))) {
        return 0;
    }
    const auto response = client.readResponse();
    return response ? response->status : 0;
}

TEST(ShareReload, AConnectionKeepsTheCredentialsItWasAcceptedWith) {
    ShareServerHarness server;
    const std::string contents = largeContents();
    writeFile(server.music() / "big.wav", contents);
    writeFile(server.music() / "a.mp3", "track a");
    ASSERT_TRUE(server.start());
    const std::string oldCreds = ShareServerHarness::shareCreds();
    const std::string newCreds = ShareServerHarness::shareCreds("TarvoDMS", "new password");
    const std::string big = "/Music/big.wav";
    const std::string a = "/Music/a.mp3";

    RawHTTPClient streaming(server.port(), kSmallReceiveBuffer);
    ASSERT_TRUE(streaming.send(requestHead(big, ShareServerHarness::authorization(big, oldCreds))));
    const auto head = streaming.readHead();
    ASSERT_TRUE(head);
    ASSERT_EQ(head->status, 200);
    ASSERT_EQ(head->header("content-length"), std::to_string(kLargeFileSize));
    std::string body = streaming.readBytes(kFirstPiece);
    ASSERT_EQ(body.size(), kFirstPiece);

    server.writeCredentials("TarvoDMS", "new password");
    ASSERT_TRUE(server.reload());
    // The new credentials are swapped in on the server's queue after the
    // log line; wait, within a bound, until a new connection sees them.
    int attempts = 0;
    while (statusOf(server.port(), a, newCreds) != 200 && ++attempts < 250) {
        usleep(20 * 1000);
    }
    ASSERT_LT(attempts, 250);
    EXPECT_EQ(statusOf(server.port(), a, oldCreds), 401);

    body += streaming.readBytes(kLargeFileSize - kFirstPiece);
    ASSERT_EQ(body.size(), kLargeFileSize);
    EXPECT_TRUE(body == contents);

    // The same connection goes on with the old credentials only.
    ASSERT_TRUE(streaming.send(requestHead(a, ShareServerHarness::authorization(a, newCreds))));
    const auto refused = streaming.readResponse();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    ASSERT_TRUE(streaming.send(requestHead(a, ShareServerHarness::authorization(a, oldCreds))));
    const auto served = streaming.readResponse();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "track a");
}

} // namespace
} // namespace tarvo::test
