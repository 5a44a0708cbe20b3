#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// Algorithm identifiers of tarvoHmac and the size of their results.
inline constexpr int kHmacSha256 = 1; // 32 bytes
inline constexpr int kHmacMd5 = 2;    // 16 bytes
inline constexpr int kHmacSha1 = 3;   // 20 bytes

// Writes the HMAC of `message` under `key` with the given algorithm to
// `output`, which must hold the algorithm's result size. Returns 1 on
// success, 0 for an unknown algorithm, a null pointer where bytes are due, or
// when the digest layer refuses the set-up or the key.
int tarvoHmac(int algorithm, const std::uint8_t* key, std::size_t keyLength,
              const std::uint8_t* message, std::size_t messageLength, std::uint8_t* output);

} // namespace tarvo
