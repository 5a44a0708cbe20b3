#include "crypto/RequestSignature.h"

#include <span>
#include <string>

#include "crypto/DataCrypto.h"

namespace tarvo {

namespace {

constexpr std::array<std::uint8_t, 32> kRequestSigningKey = {
    0x5b, 0x70, 0x54, 0x08, 0xfa, 0x0e, 0x4d, 0xe4, 0x66, 0xf5, 0x9d, 0x8e, 0x21, 0xde, 0xeb, 0x99,
    0xef, 0x52, 0xd4, 0x24, 0x71, 0x6b, 0x4e, 0x5e, 0xe5, 0xd9, 0xe0, 0x7e, 0x71, 0x2d, 0x00, 0xfc};

std::uint8_t lowerCase(char ch) {
    const auto byte = static_cast<std::uint8_t>(ch);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<std::uint8_t>(byte | 0x20U) : byte;
}

} // namespace

const std::array<std::uint8_t, 32>& RequestSignature::key() {
    return kRequestSigningKey;
}

std::string RequestSignature::hexDigest(std::string_view uri, std::string_view shareCreds) {
    std::string message;
    message.reserve(uri.size() + shareCreds.size());
    message.append(uri).append(shareCreds);
    const auto bytes = std::as_bytes(std::span(message.data(), message.size()));
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    return data_crypto::hexStringValue(data_crypto::hmacSha256(data, kRequestSigningKey));
}

bool RequestSignature::matches(std::string_view hashData, std::string_view uri,
                               std::string_view shareCreds) {
    const std::string expected = hexDigest(uri, shareCreds);
    // The length is public (always 64); only the digits must not leak.
    if (hashData.size() != expected.size()) {
        return false;
    }
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<std::uint8_t>(lowerCase(hashData[i]) ^
                                                static_cast<std::uint8_t>(expected[i]));
    }
    return difference == 0;
}

} // namespace tarvo
