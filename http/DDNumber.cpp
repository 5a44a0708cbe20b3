/*
 * Parses decimal text into 64-bit and pointer-sized integers. scanDecimal skips white space, reads
 * one optional sign and then the digits into an unsigned magnitude. parseSigned and parseUnsigned
 * then check that magnitude against their target type. Each public DDNumber method only forwards
 * to one of the two templates.
 */
#include "http/DDNumber.h"

#include <limits>

namespace tarvo {
namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The sign and magnitude of the number at the start of `text`, with the
// magnitude capped just above `limit` so that it never wraps.
struct Decimal {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool overflow = false;
};

// Returns nullopt only when no digit follows the optional sign. Any character after the digits
// simply ends the scan, so "12abc" gives 12.
std::optional<Decimal> scanDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) {
        ++i;
    }
    Decimal result;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        result.negative = text[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // magnitude * 10 + digit exceeds kMax exactly when magnitude > (kMax - digit) / 10. With
        // magnitude 1844674407370955161, digit 5 still fits and gives kMax, while digit 6
        // overflows. Once set, overflow stays set while the remaining digits are consumed.
        if (result.magnitude > (kMax - digit) / 10) {
            result.overflow = true;
        } else {
            result.magnitude = result.magnitude * 10 + digit;
        }
    }
    // A sign without digits, as in "+" or " -x", also fails here, even though i has moved past the
    // sign.
    if (i == firstDigit) {
        return std::nullopt;
    }
    return result;
}

template <typename Signed> bool parseSigned(std::optional<std::string_view> text, Signed& value) {
    // Cleared first, so every failure path leaves 0.
    value = 0;
    if (!text) {
        return false;
    }
    const auto decimal = scanDecimal(*text);
    if (!decimal || decimal->overflow) {
        return false;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Signed>::max());
    if (decimal->negative) {
        // The negative side reaches one step further than the positive. For int64_t the magnitude
        // 9223372036854775808 is accepted and gives the minimum.
        if (decimal->magnitude > kMax + 1) {
            return false;
        }
        // Negating in unsigned arithmetic reaches the type's minimum without
        // overflowing a signed value.
        value = static_cast<Signed>(0 - decimal->magnitude);
    } else {
        if (decimal->magnitude > kMax) {
            return false;
        }
        value = static_cast<Signed>(decimal->magnitude);
    }
    return true;
}

template <typename Unsigned>
bool parseUnsigned(std::optional<std::string_view> text, Unsigned& value) {
    value = 0;
    if (!text) {
        return false;
    }
    const auto decimal = scanDecimal(*text);
    // The magnitude is range-checked before any negation, so only the digits decide whether the
    // value fits.
    if (!decimal || decimal->overflow ||
        decimal->magnitude > std::numeric_limits<Unsigned>::max()) {
        return false;
    }
    const auto magnitude = static_cast<Unsigned>(decimal->magnitude);
    // 0 - magnitude wraps modulo the width of Unsigned, so "-1" gives its maximum and "-0" gives
    // 0.
    value = decimal->negative ? static_cast<Unsigned>(0 - magnitude) : magnitude;
    return true;
}

} // namespace

bool DDNumber::parseStringIntoSInt64(std::optional<std::string_view> text, std::int64_t& value) {
    return parseSigned(text, value);
}

bool DDNumber::parseStringIntoUInt64(std::optional<std::string_view> text, std::uint64_t& value) {
    return parseUnsigned(text, value);
}

bool DDNumber::parseStringIntoNSInteger(std::optional<std::string_view> text,
                                        std::ptrdiff_t& value) {
    return parseSigned(text, value);
}

bool DDNumber::parseStringIntoNSUInteger(std::optional<std::string_view> text, std::size_t& value) {
    return parseUnsigned(text, value);
}

} // namespace tarvo
