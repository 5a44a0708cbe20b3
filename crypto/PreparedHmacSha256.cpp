#include "crypto/PreparedHmacSha256.h"

#include <algorithm>

#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

namespace tarvo {

namespace {

constexpr std::size_t kBlockSize = 64;

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

// The hash states after the inner and the outer padded key block.
struct PreparedHmacSha256::States {
    mbedtls_sha256_context inner;
    mbedtls_sha256_context outer;
};

PreparedHmacSha256::PreparedHmacSha256(std::span<const std::uint8_t> key)
    : states_(std::make_unique<States>()) {
    mbedtls_sha256_context& inner = states_->inner;
    mbedtls_sha256_context& outer = states_->outer;
    // A key longer than a block is replaced by its hash, as HMAC prescribes.
    std::array<std::uint8_t, kBlockSize> block{};
    if (key.size() > kBlockSize) {
        mbedtls_sha256_ret(key.data(), key.size(), block.data(), 0);
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, kBlockSize> padded{};
    mbedtls_sha256_init(&inner);
    mbedtls_sha256_init(&outer);

    std::transform(block.begin(), block.end(), padded.begin(),
                   [](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0x36U); });
    mbedtls_sha256_starts_ret(&inner, 0);
    mbedtls_sha256_update_ret(&inner, padded.data(), padded.size());

    std::transform(block.begin(), block.end(), padded.begin(),
                   [](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0x5cU); });
    mbedtls_sha256_starts_ret(&outer, 0);
    mbedtls_sha256_update_ret(&outer, padded.data(), padded.size());

    mbedtls_platform_zeroize(block.data(), block.size());
    mbedtls_platform_zeroize(padded.data(), padded.size());
}

PreparedHmacSha256::~PreparedHmacSha256() {
    mbedtls_sha256_free(&states_->inner);
    mbedtls_sha256_free(&states_->outer);
}

PreparedHmacSha256::Digest
PreparedHmacSha256::digest(std::initializer_list<std::string_view> parts) const {
    Digest innerHash{};
    mbedtls_sha256_context context;
    mbedtls_sha256_init(&context);
    mbedtls_sha256_clone(&context, &states_->inner);
    for (const std::string_view part : parts) {
        if (!part.empty()) {
            mbedtls_sha256_update_ret(&context, bytesOf(part), part.size());
        }
    }
    mbedtls_sha256_finish_ret(&context, innerHash.data());

    Digest result{};
    mbedtls_sha256_clone(&context, &states_->outer);
    mbedtls_sha256_update_ret(&context, innerHash.data(), innerHash.size());
    mbedtls_sha256_finish_ret(&context, result.data());
    mbedtls_sha256_free(&context);
    return result;
}

} // namespace tarvo
