/*
 * Checks request signing. hexDigest gives the lower-case hex HMAC-SHA-256 of a request URI, keyed
 * by the credentials text. matches accepts a presented hash only when it equals that digest for
 * exactly the given URI and credentials.
 */
#include "crypto/RequestSignature.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

constexpr const char* kCreds = "TarvoDMSXy7pQ2rT9mLk4Wz8Vb3n";
constexpr const char* kUri = "/Music/Demo%20Album/01%20-%20Sine.wav";
// Computed with an independent HMAC-SHA-256 over the documented key; the
// same worked example stands in docs/protocol.md.
constexpr const char* kDigest = "f86cb97c0a3746a8c99a074ef8bdc40dac0bf2b40d3797380dafaf7af3303874";

TEST(RequestSignature, MatchesTheDocumentedWorkedExample) {
    EXPECT_EQ(RequestSignature::hexDigest(kUri, kCreds), kDigest);
    // A second, shorter URI gives a different fixed digest, showing that the result depends on the
    // URI text.
    EXPECT_EQ(RequestSignature::hexDigest("/Music/", kCreds),
              "b89acbacb2765597a6fa167de75c00192e467deb6e89c4df69bed61a1712c6ba");
}

TEST(RequestSignature, AcceptsOnlyTheDigestOfTheExactUriAndCredentials) {
    std::string upper = kDigest;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    std::string lastDigitChanged = kDigest;
    lastDigitChanged.back() = '5';

    // The comparison ignores the case of hex letters and nothing else. A changed, missing or extra
    // digit fails, as does a credentials text cut short. The URI is taken exactly as sent: no
    // query is removed, nothing is percent-decoded, and the case of the path is kept.
    struct Case {
        std::string hash;
        std::string uri;
        std::string creds;
        bool accepted;
    } cases[] = {
        {kDigest, kUri, kCreds, true},
        {upper, kUri, kCreds, true},
        {lastDigitChanged, kUri, kCreds, false},
        {std::string(kDigest).substr(0, 63), kUri, kCreds, false},
        {std::string(kDigest) + "0", kUri, kCreds, false},
        {"", kUri, kCreds, false},
        {kDigest, std::string(kUri) + "?x=1", kCreds, false},
        {kDigest, "/Music/Demo%2520Album/01%20-%20Sine.wav", kCreds, false},
        {kDigest, "/music/Demo%20Album/01%20-%20Sine.wav", kCreds, false},
        {kDigest, kUri, "TarvoDMS", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestSignature::matches(c.hash, c.uri, c.creds), c.accepted)
            << c.hash << " " << c.uri << " " << c.creds;
    }
}

} // namespace
} // namespace tarvo
