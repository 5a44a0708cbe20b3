#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "http/DDRange.h"

namespace tarvo {

// The parsing of a "Range" request header against a body length.
class RangeHeaderParser {
public:
    // nullopt when the header is not a "bytes" range header at all (the
    // caller then ignores it). Otherwise the valid ranges before the first
    // invalid component, sorted by start and then by length; empty when
    // none is satisfiable or when any two of them overlap.
    static std::optional<std::vector<DDRange>> parse(std::string_view header,
                                                     std::uint64_t contentLength);

    // One component ("0-99", "500-", "-500", "7") as a range inside
    // `contentLength`, or nullopt when it is malformed or unsatisfiable.
    static std::optional<DDRange> parseComponent(std::string_view component,
                                                 std::uint64_t contentLength);
};

} // namespace tarvo
