/*
 * Tests how HTTPAuthenticationRequest reads an authorization header value: which scheme it names,
 * the trimmed credential after the scheme, and the Digest sub-fields. The table shows that the
 * scheme word matches in any case, but only at the very start and followed by a space. The Digest
 * test pins down that sub-field names are found as plain substrings, quoted or not.
 */
#include "server/HTTPAuthenticationRequest.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using Opt = std::optional<std::string>;

TEST(HTTPAuthenticationRequest, RecognisesTheSchemeAndTrimsTheCredential) {
    // Each case lists a header and the expected result of every accessor; a header that names no
    // scheme gives false and no value throughout.
    struct Case {
        std::optional<std::string> header;
        bool basic, digest, hash;
        Opt hashData;
        Opt base64;
    } cases[] = {
        {std::nullopt, false, false, false, std::nullopt, std::nullopt},
        {"", false, false, false, std::nullopt, std::nullopt},
        {"Hash abc", false, false, true, "abc", std::nullopt},
        {"hash ABC", false, false, true, "ABC", std::nullopt},
        {"HASH    abc  \t\r\n", false, false, true, "abc", std::nullopt},
        {"Hash ", false, false, true, "", std::nullopt},
        {"Hash", false, false, false, std::nullopt, std::nullopt},
        {"Hashabc", false, false, false, std::nullopt, std::nullopt},
        {" Hash abc", false, false, false, std::nullopt, std::nullopt},
        {"Basic  dXNlcjpwYXNz ", true, false, false, std::nullopt, "dXNlcjpwYXNz"},
        {"basic x", true, false, false, std::nullopt, "x"},
        {"Digest username=\"a\"", false, true, false, std::nullopt, std::nullopt},
    };
    // "Hash " gives an empty hash, but "Hash", "Hashabc" and " Hash abc" are not Hash at all;
    // trailing spaces, tabs, CR and LF are trimmed from the credential.
    for (const auto& c : cases) {
        const HTTPAuthenticationRequest request(c.header);
        SCOPED_TRACE(c.header.value_or("<none>"));
        EXPECT_EQ(request.isBasic(), c.basic);
        EXPECT_EQ(request.isDigest(), c.digest);
        EXPECT_EQ(request.isHash(), c.hash);
        EXPECT_EQ(request.hashData(), c.hashData);
        EXPECT_EQ(request.base64Credentials(), c.base64);
    }
}

TEST(HTTPAuthenticationRequest, ReadsDigestSubFieldsByTheirTextualRules) {
    const HTTPAuthenticationRequest request(
        "Digest username=\"me\", realm=\"r\", cnonce=\"c1\", nonce=\"n1\", uri=\"/a?b\", "
        "qop=auth, nc=00000001, response=\"6629\"");
    EXPECT_EQ(request.username(), "me");
    EXPECT_EQ(request.realm(), "r");
    // "nonce" is found first inside "cnonce": names match as plain text.
    EXPECT_EQ(request.nonce(), "c1");
    EXPECT_EQ(request.cnonce(), "c1");
    EXPECT_EQ(request.uri(), "/a?b");
    EXPECT_EQ(request.qop(), "auth");
    EXPECT_EQ(request.nc(), "00000001");
    EXPECT_EQ(request.response(), "6629");

    // qop is read whether or not its value is quoted.
    const HTTPAuthenticationRequest quotedQop("Digest qop=\"auth\", nc=1");
    EXPECT_EQ(quotedQop.qop(), "auth");
}

TEST(HTTPAuthenticationRequest, SubFieldRules) {
    using R = HTTPAuthenticationRequest;
    EXPECT_EQ(R::quotedSubHeaderFieldValue("a", "a=\"x\""), "x");
    // A quoted value needs its closing quote; otherwise there is no value.
    EXPECT_EQ(R::quotedSubHeaderFieldValue("a", "a=\"x"), std::nullopt);
    EXPECT_EQ(R::quotedSubHeaderFieldValue("a", "b=\"x\""), std::nullopt);
    // An unquoted value runs to the next ',' or the end of the text, wherever the field sits in
    // the list.
    EXPECT_EQ(R::nonquotedSubHeaderFieldValue("nc", "nc=1, x=2"), "1");
    EXPECT_EQ(R::nonquotedSubHeaderFieldValue("nc", "x=2, nc=1"), "1");
    // Text after a space before the end of the value yields no value, while an empty value after
    // '=' is kept as an empty string.
    EXPECT_EQ(R::nonquotedSubHeaderFieldValue("nc", "nc=1 x"), std::nullopt);
    EXPECT_EQ(R::nonquotedSubHeaderFieldValue("nc", "nc="), "");
    EXPECT_EQ(R::nonquotedSubHeaderFieldValue("nc", "x=1"), std::nullopt);
}

} // namespace
} // namespace tarvo
