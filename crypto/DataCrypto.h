#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The daemon's side of the stored credentials and of request signing. Every
// call is self-contained: no state is kept between calls.
namespace tarvo::data_crypto {

// Decrypts a copy of `data` with the system key, one whole 8-byte block at a
// time; bytes after the last whole block are copied unchanged. The padding is
// kept: the text ends at the first zero byte.
std::vector<std::uint8_t> dataByDecryptWithBlowfish(std::span<const std::uint8_t> data);

// Reads `text` as hexadecimal digits, two per byte. Nullopt for an odd
// length or any character outside "0123456789abcdefABCDEF".
std::optional<std::vector<std::uint8_t>> dataFromHexString(std::span<const std::uint8_t> text);

// Two lower-case hexadecimal digits per byte, first byte first.
std::string hexStringValue(std::span<const std::uint8_t> data);

// The HMAC-SHA-256 of `data` under `key`.
std::array<std::uint8_t, 32> hmacSha256(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t> key);

} // namespace tarvo::data_crypto
