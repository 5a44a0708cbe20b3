#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "crypto/Sha256.h"

namespace tarvo {

// HMAC-SHA-256 under one fixed key, with the key's inner and outer padded
// blocks hashed once at construction: each digest then starts from copies of
// those two states, so it costs only the message's blocks and the outer
// block, and allocates nothing. Safe to use from several threads at once
// (the prepared states are only read).
class PreparedHmacSha256 {
public:
    static constexpr std::size_t kDigestSize = 32;
    using Digest = std::array<std::uint8_t, kDigestSize>;

    explicit PreparedHmacSha256(std::span<const std::uint8_t> key);
    ~PreparedHmacSha256();
    PreparedHmacSha256(const PreparedHmacSha256&) = delete;
    PreparedHmacSha256& operator=(const PreparedHmacSha256&) = delete;

    // The HMAC of the parts' concatenation, in order.
    Digest digest(std::initializer_list<std::string_view> parts) const;

private:
    // The hash states after the inner and the outer padded key block.
    Sha256 inner_;
    Sha256 outer_;
};

} // namespace tarvo
