// Reads ranges from text and checks the range arithmetic: a range's text form
// reads back as the same range, and intersection and union stay within and
// around both ranges without wrapping past 2^64.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "http/DDRange.h"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t endOf(tarvo::DDRange range) {
    return range.length > kMax - range.location ? kMax : range.location + range.length;
}

void checkPair(tarvo::DDRange a, tarvo::DDRange b) {
    const auto intersection = tarvo::DDIntersectionRange(a, b);
    FUZZ_CHECK(intersection == tarvo::DDIntersectionRange(b, a));
    if (intersection.length > 0) {
        FUZZ_CHECK(intersection.location >= std::max(a.location, b.location));
        FUZZ_CHECK(endOf(intersection) <= std::min(endOf(a), endOf(b)));
    }
    const auto span = tarvo::DDUnionRange(a, b);
    FUZZ_CHECK(span == tarvo::DDUnionRange(b, a));
    FUZZ_CHECK(span.location == std::min(a.location, b.location));
    FUZZ_CHECK(endOf(span) == std::max(endOf(a), endOf(b)));

    const int order = tarvo::DDRangeCompare(a, b);
    FUZZ_CHECK(order == -tarvo::DDRangeCompare(b, a));
    FUZZ_CHECK((order == 0) == (a == b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = tarvo::DDRangeFromString(text);
    FUZZ_CHECK(tarvo::DDRangeFromString(tarvo::DDStringFromRange(parsed)) == parsed);

    // The first 32 bytes, when there are that many, are two ranges as raw
    // numbers, so that the arithmetic meets the edges of 64 bits.
    if (size >= 32) {
        std::uint64_t values[4];
        std::memcpy(values, data, sizeof(values));
        checkPair({values[0], values[1]}, {values[2], values[3]});
    }
    const std::size_t half = text.size() / 2;
    checkPair(parsed, tarvo::DDRangeFromString(text.substr(half)));
    return 0;
}
