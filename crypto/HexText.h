#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo {

// The hexadecimal text form of ciphertext: two digits per byte, first byte
// first, no separators.
class HexText {
public:
    // Two lower-case digits per byte.
    static std::string encode(std::span<const std::uint8_t> bytes);

    // One byte per pair of digits (either case). Nullopt when the length is
    // odd or any character is not one of "0123456789abcdefABCDEF".
    static std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> text);
};

} // namespace tarvo
