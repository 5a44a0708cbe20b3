// Request signatures checked by a real daemon over loopback.

#include <algorithm>

#include <gtest/gtest.h>

#include "crypto/RequestSignature.h"
#include "tests/server/ShareServerHarness.h"

namespace tarvo::test {
namespace {

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

std::string digest(std::string_view uri) {
    return RequestSignature::hexDigest(uri, ShareServerHarness::shareCreds());
}

class ShareAuthentication : public testing::Test {
protected:
    void SetUp() override {
        writeFile(server.music() / "a.mp3", "track a");
        writeFile(server.sharesFolder() / "My Music" / "a.mp3", "my track");
    }

    void start(bool withCredentials = true) {
        ShareServerHarness::Options options;
        options.shares = {{"Music", server.music().string()},
                          {"My Music", (server.sharesFolder() / "My Music").string()}};
        options.writeCredentials = withCredentials;
        ASSERT_TRUE(server.start(options));
    }

    // Sends one request on `client` and checks that it is refused the way
    // every refusal is: 401 "Token", an empty body, no challenge.
    static void expectRefused(RawHTTPClient& client, const std::string& head) {
        ASSERT_TRUE(client.send(head));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, "HTTP/1.1 401 Token");
        EXPECT_EQ(response->header("content-length"), "0");
        EXPECT_EQ(response->body, "");
        EXPECT_EQ(response->headers.count("www-authenticate"), 0u);
        EXPECT_FALSE(response->header("date").empty());
        EXPECT_EQ(response->header("accept-ranges"), "bytes");
    }

    ShareServerHarness server;
};

struct AuthorizationCase {
    std::string name;
    std::string uri;
    // The header lines sent; empty for none.
    std::string headers;
    bool accepted;
};

TEST_F(ShareAuthentication, AcceptsExactlyTheSignatureOfTheURIAsSent) {
    start();
    const std::string a = "/Music/a.mp3";
    const std::string encoded = "/My%20Music/a.mp3";
    const std::string lowerEscapes = "/my%20music/a.mp3";
    const std::vector<AuthorizationCase> cases = {
        {"signed", a, "Authorization: Hash " + digest(a) + "\r\n", true},
        {"lower-case scheme, upper-case digits", a,
         "Authorization: hash " + upperCase(digest(a)) + "\r\n", true},
        {"upper-case scheme", a, "Authorization: HASH " + digest(a) + "\r\n", true},
        {"white space around the digits", a, "Authorization: Hash   \t" + digest(a) + " \t \r\n",
         true},
        {"no header", a, "", false},
        {"no credential", a, "Authorization: Hash \r\n", false},
        {"no space after the scheme", a, "Authorization: Hash" + digest(a) + "\r\n", false},
        {"one digit more", a, "Authorization: Hash " + digest(a) + "0\r\n", false},
        {"one digit less", a, "Authorization: Hash " + digest(a).substr(1) + "\r\n", false},
        {"signed without the query", a + "?x=1", "Authorization: Hash " + digest(a) + "\r\n",
         false},
        {"signed with the query", a + "?x=1", "Authorization: Hash " + digest(a + "?x=1") + "\r\n",
         true},
        {"another encoding", "/My%2520Music/a.mp3",
         "Authorization: Hash " + digest(encoded) + "\r\n", false},
        {"escapes in another case", lowerEscapes, "Authorization: Hash " + digest(encoded) + "\r\n",
         false},
        {"escapes signed as sent", lowerEscapes,
         "Authorization: Hash " + digest(lowerEscapes) + "\r\n", true},
        {"other credentials", a,
         "Authorization: Hash " +
             RequestSignature::hexDigest(a, ShareServerHarness::shareCreds("TarvoDMS", "wrong")) +
             "\r\n",
         false},
        {"Basic", a, "Authorization: Basic VGFydm9ETVM6cCZzcyA8d29yZD4gIngi\r\n", false},
        {"Digest", a,
         "Authorization: Digest username=\"TarvoDMS\", realm=\"r\", nonce=\"n\", uri=\"" + a +
             "\", response=\"" + digest(a) + "\"\r\n",
         false},
        {"signature of a share that is not there", "/Nothing",
         "Authorization: Hash " + digest("/Nothing") + "\r\n", true},
    };
    for (const AuthorizationCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawHTTPClient client(server.port());
        const std::string head = requestHead(c.uri, c.headers);
        if (c.accepted) {
            ASSERT_TRUE(client.send(head));
            const auto response = client.readResponse();
            ASSERT_TRUE(response);
            EXPECT_NE(response->status, 401);
        } else {
            expectRefused(client, head);
        }
    }
    // Requests for a share that is not there are refused before routing.
    RawHTTPClient client(server.port());
    expectRefused(client, requestHead("/Nothing"));
    EXPECT_TRUE(server.logContains("Unauthorized access of /My%2520Music/a.mp3"));
    EXPECT_TRUE(server.logContains("Unauthorized access of /Nothing"));
}

TEST_F(ShareAuthentication, ARefusalKeepsAnHTTP11ConnectionOpen) {
    start();
    const std::string a = "/Music/a.mp3";
    RawHTTPClient client(server.port());
    expectRefused(client, requestHead(a));
    expectRefused(client, requestHead(a, "Authorization: Hash 00\r\n"));
    ASSERT_TRUE(client.send(requestHead(a, ShareServerHarness::authorization(a))));
    const auto served = client.readResponse();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "track a");

    // A refusal of a request that asks to close does close, as does one
    // over HTTP/1.0 without keep-alive.
    RawHTTPClient closing(server.port());
    expectRefused(closing, requestHead(a, "Connection: close\r\n"));
    EXPECT_TRUE(closing.waitForClose());
    RawHTTPClient old(server.port());
    expectRefused(old, requestHead(a, "", "GET", "HTTP/1.0"));
    EXPECT_TRUE(old.waitForClose());
    RawHTTPClient keepAlive(server.port());
    expectRefused(keepAlive, requestHead(a, "Connection: Keep-Alive\r\n", "GET", "HTTP/1.0"));
    ASSERT_TRUE(keepAlive.send(
        requestHead(a, ShareServerHarness::authorization(a) + "Connection: Keep-Alive\r\n", "GET",
                    "HTTP/1.0")));
    const auto again = keepAlive.readResponse();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST_F(ShareAuthentication, WithoutCredentialsEveryRequestIsRefused) {
    start(false);
    ASSERT_TRUE(server.logContains("HTTPServer: serverInfo file read error"));
    for (const std::string uri : {"/Music/a.mp3", "/Music/", "/Nothing"}) {
        SCOPED_TRACE(uri);
        RawHTTPClient client(server.port());
        expectRefused(client, requestHead(uri, ShareServerHarness::authorization(uri)));
        RawHTTPClient empty(server.port());
        // Not even the signature under empty credentials gets through.
        expectRefused(empty, requestHead(uri, ShareServerHarness::authorization(uri, "")));
    }
}

TEST_F(ShareAuthentication, WithoutASharesListEveryRequestIsRefused) {
    ShareServerHarness::Options options;
    options.writeSharesList = false;
    ASSERT_TRUE(server.start(options));
    ASSERT_TRUE(server.logContains("HTTPServer: Shares.plist file does not exist"));
    RawHTTPClient client(server.port());
    expectRefused(client,
                  requestHead("/Music/a.mp3", ShareServerHarness::authorization("/Music/a.mp3")));
}

} // namespace
} // namespace tarvo::test
