/*
 * Computes and checks request signatures. One process-wide prepared HMAC under the constant key
 * hashes the URI followed by the share credentials without joining them into one string. hexDigits
 * turns the 32-byte digest into 64 lower-case digits. hexDigest returns those digits as a string,
 * and matches compares received digits against them.
 */
#include "crypto/RequestSignature.h"

#include <string>

#include "crypto/PreparedHmacSha256.h"

namespace tarvo {

namespace {

// The protocol's request-signing key, also returned by key().
constexpr std::array<std::uint8_t, 32> kRequestSigningKey = {
    0x5b, 0x70, 0x54, 0x08, 0xfa, 0x0e, 0x4d, 0xe4, 0x66, 0xf5, 0x9d, 0x8e, 0x21, 0xde, 0xeb, 0x99,
    0xef, 0x52, 0xd4, 0x24, 0x71, 0x6b, 0x4e, 0x5e, 0xe5, 0xd9, 0xe0, 0x7e, 0x71, 0x2d, 0x00, 0xfc};

// Only ASCII A to Z are folded, so "AB" matches "ab" while every other byte must match exactly.
std::uint8_t lowerCase(char ch) {
    const auto byte = static_cast<std::uint8_t>(ch);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<std::uint8_t>(byte | 0x20U) : byte;
}

constexpr std::size_t kHexDigestLength = 2 * PreparedHmacSha256::kDigestSize;

// The key is a constant, so its padded blocks are hashed once per process.
const PreparedHmacSha256& signingHmac() {
    // A function-local static is built once, even under concurrent first calls.
    static const PreparedHmacSha256 hmac(kRequestSigningKey);
    return hmac;
}

// The lower-case hexadecimal digest of the URI followed by the credentials.
std::array<char, kHexDigestLength> hexDigits(std::string_view uri, std::string_view shareCreds) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Hashing the parts in order equals hashing their concatenation, so uri "/a" with creds "bc"
    // signs the same as "/ab" with "c".
    const auto digest = signingHmac().digest({uri, shareCreds});
    std::array<char, kHexDigestLength> text{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Byte 0x3c becomes '3' then 'c'.
        text[2 * i] = kDigits[digest[i] >> 4U];
        text[2 * i + 1] = kDigits[digest[i] & 0x0fU];
    }
    return text;
}

} // namespace

const std::array<std::uint8_t, 32>& RequestSignature::key() {
    return kRequestSigningKey;
}

std::string RequestSignature::hexDigest(std::string_view uri, std::string_view shareCreds) {
    const auto digits = hexDigits(uri, shareCreds);
    return std::string(digits.begin(), digits.end());
}

bool RequestSignature::matches(std::string_view hashData, std::string_view uri,
                               std::string_view shareCreds) {
    // The length is public (always 64); only the digits must not leak.
    if (hashData.size() != kHexDigestLength) {
        // A wrong length returns here without computing the HMAC.
        return false;
    }
    const auto expected = hexDigits(uri, shareCreds);
    // Every XOR is ORed in over all 64 positions, so the result is nonzero if any digit differs,
    // and the loop never stops early.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<std::uint8_t>(lowerCase(hashData[i]) ^
                                                static_cast<std::uint8_t>(expected[i]));
    }
    return difference == 0;
}

} // namespace tarvo
