/*
 * Checks tarvoHmac against known digests for three algorithms, against refusals of bad ids and
 * null buffers, and against the empty key and message. Output buffers are filled with kUntouched
 * first, so each check also shows how many bytes a call writes. A return of 1 means a digest was
 * written and 0 means a refusal.
 */
#include "crypto/TarvoHmac.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/crypto/TestVectors.h"

namespace tarvo {
namespace {

using test::hexBytes;
using test::textBytes;

// Sentinel byte for output buffers: any byte still equal to it after a call was never written.
constexpr std::uint8_t kUntouched = 0xEE;

struct AlgorithmCase {
    const char* label;
    int algorithm;
    std::vector<std::uint8_t> key;
    const char* mac;
};

// RFC 2202 test case 1 for MD5 and SHA-1, RFC 4231 test case 1 for SHA-256.
TEST(TarvoHmac, WritesExactlyTheDigestOfEachAlgorithm) {
    // Each key is bytes of 0x0B: 16 of them for MD5, 20 for SHA-1 and SHA-256.
    const AlgorithmCase cases[] = {
        {"SHA-256", kHmacSha256, std::vector<std::uint8_t>(20, 0x0B),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"MD5", kHmacMd5, std::vector<std::uint8_t>(16, 0x0B), "9294727a3638bb1c13f48ef8158bfc9d"},
        {"SHA-1", kHmacSha1, std::vector<std::uint8_t>(20, 0x0B),
         "b617318655057264e28bc0b6fb378c8ef146be00"},
    };
    const auto message = textBytes("Hi There");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // 64 bytes is more than the longest expected digest, which is 32 bytes (64 hex digits), so
        // a write past the digest shows up.
        std::vector<std::uint8_t> output(64, kUntouched);
        ASSERT_EQ(tarvoHmac(c.algorithm, c.key.data(), c.key.size(), message.data(), message.size(),
                            output.data()),
                  1);
        auto expected = hexBytes(c.mac);
        // The expected digest is padded with the sentinel to the buffer's 64 bytes. For MD5 that
        // is 16 digest bytes and 48 sentinel bytes, so the comparison also proves nothing was
        // written past the digest.
        expected.resize(output.size(), kUntouched);
        EXPECT_EQ(output, expected);
    }
}

TEST(TarvoHmac, RefusesUnknownAlgorithmsAndMissingBuffers) {
    const auto key = textBytes("key");
    const auto message = textBytes("message");
    // Each of these ids is expected to be refused. The buffer must come back all sentinel, so a
    // refused id writes nothing at all.
    for (const int algorithm : {0, 4, -1}) {
        SCOPED_TRACE(algorithm);
        std::vector<std::uint8_t> output(64, kUntouched);
        EXPECT_EQ(tarvoHmac(algorithm, key.data(), key.size(), message.data(), message.size(),
                            output.data()),
                  0);
        EXPECT_EQ(output, std::vector<std::uint8_t>(64, kUntouched));
    }
    // Sized for a SHA-256 digest, since these calls all use that algorithm.
    std::vector<std::uint8_t> output(32);
    EXPECT_EQ(
        tarvoHmac(kHmacSha256, key.data(), key.size(), message.data(), message.size(), nullptr), 0);
    // A null key with a nonzero length is refused, although a null key of length 0 is accepted
    // below.
    EXPECT_EQ(tarvoHmac(kHmacSha256, nullptr, 3, message.data(), message.size(), output.data()), 0);
    EXPECT_EQ(tarvoHmac(kHmacSha256, key.data(), key.size(), nullptr, 7, output.data()), 0);
}

TEST(TarvoHmac, AcceptsAnEmptyKeyAndMessage) {
    std::vector<std::uint8_t> output(32, kUntouched);
    // Null pointers with zero lengths are accepted as empty input. Null is refused only when its
    // length claims bytes.
    ASSERT_EQ(tarvoHmac(kHmacSha256, nullptr, 0, nullptr, 0, output.data()), 1);
    // HMAC-SHA-256 of nothing under the empty key.
    EXPECT_EQ(output, hexBytes("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"));
}

} // namespace
} // namespace tarvo
