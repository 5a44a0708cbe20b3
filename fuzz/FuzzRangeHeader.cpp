// Parses "Range" headers against a length taken from the input and checks
// what the connection relies on: every range lies inside the body and is
// not empty, the list is sorted by start, and no two ranges overlap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "http/RangeHeaderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first 8 bytes, when there are that many, are the body length;
    // short inputs use a small one so that the ranges can reach it.
    std::uint64_t length = 10000;
    if (size >= 8) {
        std::memcpy(&length, data, sizeof length);
        data += 8;
        size -= 8;
    }
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    const auto ranges = tarvo::RangeHeaderParser::parse(header, length);
    if (!ranges) {
        return 0;
    }
    std::uint64_t previousEnd = 0;
    for (const tarvo::DDRange range : *ranges) {
        FUZZ_CHECK(range.length > 0);
        FUZZ_CHECK(range.location < length);
        FUZZ_CHECK(range.length <= length - range.location);
        FUZZ_CHECK(range.location >= previousEnd);
        previousEnd = range.location + range.length;
    }
    return 0;
}
