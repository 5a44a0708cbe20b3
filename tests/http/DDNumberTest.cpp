/*
 * Runs each DDNumber parser over tables of texts with the expected success flag and stored value.
 * Together the rows show the parsing rules. Leading whitespace and one optional sign are skipped,
 * and digits are read up to the first non-digit, with trailing text ignored. A result outside the
 * type's range is refused. A minus sign is accepted by the unsigned parsers and wraps the value.
 * Every refused row expects 0, so a failed parse is shown to store 0.
 */
#include "http/DDNumber.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// One table row. A nullopt text stands for absent input, ok is the expected return and value is
// what the output must hold afterwards, on failure too.
template <typename T> struct Case {
    std::optional<std::string> text;
    bool ok;
    T value;
};

template <typename T, typename Parse>
void runCases(const std::vector<Case<T>>& cases, Parse parse, const char* name) {
    for (const auto& c : cases) {
        // Seeded with 7, which no row expects. A row expecting 0 therefore proves the parser wrote
        // 0 rather than leaving the output alone.
        T value = 7;
        // The view points into the row's own string, which outlives the call.
        const auto text =
            c.text ? std::optional<std::string_view>(*c.text) : std::optional<std::string_view>();
        EXPECT_EQ(parse(text, value), c.ok) << name << " of " << c.text.value_or("(null)");
        EXPECT_EQ(value, c.value) << name << " of " << c.text.value_or("(null)");
    }
}

TEST(DDNumber, UInt64) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // "-1" gives kMax because negation wraps modulo 2^64, and "-18446744073709551615" gives 2^64 -
    // (2^64 - 1) = 1. A magnitude of 2^64 is refused with either sign. In "0x10" reading stops at
    // 'x', leaving 0.
    const std::vector<Case<std::uint64_t>> cases = {
        {std::nullopt, false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"0", true, 0},
        {"42", true, 42},
        {"42abc", true, 42},
        {"12 34", true, 12},
        {"  \t\n 17", true, 17},
        {"+5", true, 5},
        {"-1", true, kMax},
        {"-0", true, 0},
        {"-18446744073709551615", true, 1},
        {"18446744073709551615", true, kMax},
        {"18446744073709551616", false, 0},
        {"-18446744073709551616", false, 0},
        {"000000000000000000000000000123", true, 123},
        {"99999999999999999999999", false, 0},
        {"0x10", true, 0},
    };
    runCases(cases, DDNumber::parseStringIntoUInt64, "UInt64");
}

TEST(DDNumber, SInt64) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // The minimum is reached only through a minus sign, since its magnitude 2^63 is one more than
    // kMax. "--1" fails because only one sign is taken.
    const std::vector<Case<std::int64_t>> cases = {
        {std::nullopt, false, 0},
        {"", false, 0},
        {"x1", false, 0},
        {"-", false, 0},
        {"--1", false, 0},
        {"-1", true, -1},
        {" +9x", true, 9},
        {"9223372036854775807", true, kMax},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", true, kMin},
        {"-9223372036854775809", false, 0},
        {"18446744073709551616", false, 0},
    };
    runCases(cases, DDNumber::parseStringIntoSInt64, "SInt64");
}

TEST(DDNumber, PlatformWordSizes) {
    // These rows assume 64-bit ptrdiff_t and size_t, since 2^63 and 2^64 are the limits tested.
    const std::vector<Case<std::ptrdiff_t>> signedCases = {
        {std::nullopt, false, 0},
        {"-12", true, -12},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", true, std::numeric_limits<std::ptrdiff_t>::min()},
    };
    runCases(signedCases, DDNumber::parseStringIntoNSInteger, "NSInteger");

    // "-2" wraps to one below the size_t maximum, the same way "-1" does for UInt64.
    const std::vector<Case<std::size_t>> unsignedCases = {
        {std::nullopt, false, 0},
        {"12", true, 12},
        {"-2", true, std::numeric_limits<std::size_t>::max() - 1},
        {"18446744073709551616", false, 0},
    };
    runCases(unsignedCases, DDNumber::parseStringIntoNSUInteger, "NSUInteger");
}

} // namespace
} // namespace tarvo
