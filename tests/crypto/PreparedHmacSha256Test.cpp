/*
 * Checks that a PreparedHmacSha256 built once from a key gives the same digest for a message
 * passed as a list of parts as one HMAC-SHA-256 call over the joined message. The one-shot result
 * from tarvoHmac is the reference.
 */
#include "crypto/PreparedHmacSha256.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/TarvoHmac.h"

namespace tarvo {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Computes the reference digest in one call. If tarvoHmac does not return 1, a failure is
// recorded, but the buffer is still returned.
PreparedHmacSha256::Digest plainHmac(std::span<const std::uint8_t> key, std::string_view message) {
    PreparedHmacSha256::Digest result{};
    EXPECT_EQ(tarvoHmac(kHmacSha256, key.data(), key.size(),
                        reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                        result.data()),
              1);
    return result;
}

// Keys shorter than, exactly one and longer than a block; messages empty,
// within one block and across several, split into parts anywhere.
TEST(PreparedHmacSha256, EqualsTheHmacOfTheWholeMessageForEveryKeyAndSplit) {
    const std::string longMessage(200, 'm');
    // The keys are 0, 3, 64 and 131 bytes long. The empty key must work like any other, and the
    // 131-byte key is longer than a block.
    const std::vector<std::vector<std::uint8_t>> keys = {{},
                                                         bytes("key"),
                                                         std::vector<std::uint8_t>(64, 0xa5),
                                                         std::vector<std::uint8_t>(131, 0x0b)};
    for (const auto& key : keys) {
        const PreparedHmacSha256 hmac(key);
        EXPECT_EQ(hmac.digest({}), plainHmac(key, "")) << key.size();
        EXPECT_EQ(hmac.digest({"The quick brown fox"}), plainHmac(key, "The quick brown fox"));
        EXPECT_EQ(hmac.digest({"The quick", "", " brown fox"}),
                  plainHmac(key, "The quick brown fox"));
        // Cutting at 63 puts the 64-byte block boundary inside the second part, so the bytes
        // buffered between parts are tested.
        EXPECT_EQ(hmac.digest({std::string_view(longMessage).substr(0, 63),
                               std::string_view(longMessage).substr(63)}),
                  plainHmac(key, longMessage));
        // The prepared states are not consumed by a digest.
        EXPECT_EQ(hmac.digest({"again"}), hmac.digest({"again"}));
    }
}

} // namespace
} // namespace tarvo
