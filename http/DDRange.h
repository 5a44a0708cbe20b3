#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// A run of bytes: location to location + length - 1.
struct DDRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;

    bool operator==(const DDRange&) const = default;
};

inline DDRange DDMakeRange(std::uint64_t location, std::uint64_t length) {
    return DDRange{location, length};
}

// (0, 0) when the ranges are apart; touching ranges intersect with length 0.
DDRange DDIntersectionRange(DDRange a, DDRange b);

// The smallest range covering both.
DDRange DDUnionRange(DDRange a, DDRange b);

// -1, 0 or 1, by location and then by length.
int DDRangeCompare(DDRange a, DDRange b);

// Strict ordering by DDRangeCompare, for sorting a list of ranges.
inline bool DDRangeLess(DDRange a, DDRange b) {
    return DDRangeCompare(a, b) < 0;
}

// "{location, length}", e.g. "{0, 500}".
std::string DDStringFromRange(DDRange range);

// The first two runs of "+0123456789" in `text` as location and length; a
// missing run, or one that is not a number, gives 0.
DDRange DDRangeFromString(std::string_view text);

} // namespace tarvo
