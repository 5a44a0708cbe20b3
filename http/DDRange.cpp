/*
 * Implements intersection, union, ordering and the text form of DDRange. Intersection and union
 * compute with the end from endOf, so a range that would reach past 2^64 - 1 is treated as ending
 * there instead of wrapping. DDRangeFromString reads its numbers through DDNumber's unsigned
 * parser.
 */
#include "http/DDRange.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "http/DDNumber.h"

namespace tarvo {
namespace {

// The first byte past the range, held at 2^64 - 1 where it would wrap.
std::uint64_t endOf(DDRange range) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return range.length > kMax - range.location ? kMax : range.location + range.length;
}

} // namespace

DDRange DDIntersectionRange(DDRange a, DDRange b) {
    const std::uint64_t aEnd = endOf(a);
    const std::uint64_t bEnd = endOf(b);
    // Touching ranges pass this test. For a = {0, 5} and b = {5, 3}, aEnd is 5, which is not less
    // than 5, so the result is {5, 0}.
    if (aEnd < b.location || bEnd < a.location) {
        return DDRange{0, 0};
    }
    const std::uint64_t start = std::max(a.location, b.location);
    return DDRange{start, std::min(aEnd, bEnd) - start};
}

DDRange DDUnionRange(DDRange a, DDRange b) {
    const std::uint64_t start = std::min(a.location, b.location);
    // Any gap between the two is covered too: {0, 2} and {10, 2} give {0, 12}.
    return DDRange{start, std::max(endOf(a), endOf(b)) - start};
}

int DDRangeCompare(DDRange a, DDRange b) {
    if (a.location != b.location) {
        return a.location < b.location ? -1 : 1;
    }
    if (a.length != b.length) {
        return a.length < b.length ? -1 : 1;
    }
    return 0;
}

std::string DDStringFromRange(DDRange range) {
    return fmt::format("{{{}, {}}}", range.location, range.length);
}

DDRange DDRangeFromString(std::string_view text) {
    // "-" is not among these characters, so "-5" reads as 5. "1+2" is a single run that parses as
    // 1, and its "2" is never read as the length.
    constexpr std::string_view kNumberCharacters = "+0123456789";
    std::uint64_t values[2] = {0, 0};
    std::size_t position = 0;
    for (std::uint64_t& value : values) {
        const std::size_t start = text.find_first_of(kNumberCharacters, position);
        if (start == std::string_view::npos) {
            // When no further run exists, the remaining values stay 0.
            break;
        }
        std::size_t end = text.find_first_not_of(kNumberCharacters, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (!DDNumber::parseStringIntoUInt64(text.substr(start, end - start), value)) {
            value = 0;
        }
        position = end;
    }
    return DDRange{values[0], values[1]};
}

} // namespace tarvo
