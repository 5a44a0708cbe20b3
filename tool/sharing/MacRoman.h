#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::tool {

// The Mac OS Roman character set: one byte per character, ASCII below 0x80
// and a fixed table of 128 characters above it.
class MacRoman {
public:
    // Every byte sequence decodes; the answer is UTF-8 text.
    static std::string decode(std::span<const std::uint8_t> bytes);

    // Encodes UTF-8 text. A character outside the set makes the answer
    // nothing, or a "?" in its place when `allowLoss` is set.
    static std::optional<std::vector<std::uint8_t>> encode(std::string_view utf8, bool allowLoss);

    // The character of byte 0x80 + `index`.
    static char32_t upperHalf(std::size_t index);
};

} // namespace tarvo::tool
