#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo {

// Decimal parsing of header values and range bounds. Every operation skips
// leading white space, accepts one optional "+" or "-", and reads digits up
// to the first other character (which ends the number without failing).
// Text without digits, or a value out of the target type's range, fails. A
// missing text (std::nullopt) fails. On failure the value is set to 0.
//
// The unsigned forms accept a leading "-" and negate the value modulo 2^64,
// so "-1" gives 18446744073709551615.
class DDNumber {
public:
    DDNumber() = delete;

    static bool parseStringIntoSInt64(std::optional<std::string_view> text, std::int64_t& value);
    static bool parseStringIntoUInt64(std::optional<std::string_view> text, std::uint64_t& value);
    static bool parseStringIntoNSInteger(std::optional<std::string_view> text,
                                         std::ptrdiff_t& value);
    static bool parseStringIntoNSUInteger(std::optional<std::string_view> text, std::size_t& value);
};

} // namespace tarvo
