/*
 * Converts bytes to and from hexadecimal text, two digits per byte with the high digit first.
 * Encoding always writes lower case; decoding accepts either case and refuses the whole input on
 * any bad pair.
 */
#include "crypto/HexText.h"

#include "platform/foundation/HexDigit.h"

namespace tarvo {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

} // namespace

std::string HexText::encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high nibble comes first: 0xA7 becomes "a7".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> HexText::decode(std::span<const std::uint8_t> text) {
    // An odd length is refused before any byte is produced; empty text yields an empty vector.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        // A negative value marks a non-digit, and the whole decode fails. "Ff" gives 15 << 4 | 15
        // = 255.
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace tarvo
