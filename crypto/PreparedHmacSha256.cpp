#include "crypto/PreparedHmacSha256.h"

#include <algorithm>

#include <mbedtls/platform_util.h>

namespace tarvo {

namespace {

using Block = std::array<std::uint8_t, Sha256::kBlockSize>;

// The hash state after one block: the key block XORed with `pad`.
Sha256 stateAfterPaddedKey(const Block& key, std::uint8_t pad) {
    Block padded;
    std::transform(key.begin(), key.end(), padded.begin(),
                   [pad](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ pad); });
    Sha256 state;
    state.update(padded);
    mbedtls_platform_zeroize(padded.data(), padded.size());
    return state;
}

} // namespace

PreparedHmacSha256::PreparedHmacSha256(std::span<const std::uint8_t> key) {
    // A key longer than a block is replaced by its hash, as HMAC prescribes; a
    // shorter one is padded with zeros.
    Block block{};
    if (key.size() > block.size()) {
        Sha256::Digest hashed = Sha256::hash(key);
        std::copy(hashed.begin(), hashed.end(), block.begin());
        mbedtls_platform_zeroize(hashed.data(), hashed.size());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    inner_ = stateAfterPaddedKey(block, 0x36);
    outer_ = stateAfterPaddedKey(block, 0x5c);
    mbedtls_platform_zeroize(block.data(), block.size());
}

PreparedHmacSha256::~PreparedHmacSha256() = default;

PreparedHmacSha256::Digest
PreparedHmacSha256::digest(std::initializer_list<std::string_view> parts) const {
    Sha256 inner = inner_;
    for (const std::string_view part : parts) {
        inner.update(part);
    }
    const Sha256::Digest innerHash = inner.finish();
    Sha256 outer = outer_;
    outer.update(innerHash);
    return outer.finish();
}

} // namespace tarvo
