/*
 * Turns a Range header into byte ranges inside a body of known length: parse checks the "bytes"
 * unit, hands each comma-separated piece to parseComponent, stops at the first piece that fails,
 * then sorts the ranges and empties the list when any two overlap.
 */
#include "http/RangeHeaderParser.h"

#include <algorithm>

#include "http/DDNumber.h"
#include "http/HeaderText.h"

namespace tarvo {

std::optional<DDRange> RangeHeaderParser::parseComponent(std::string_view component,
                                                         std::uint64_t length) {
    const std::size_t dash = component.find('-');
    if (dash == std::string_view::npos) {
        std::uint64_t n = 0;
        // A bare number names one byte: "7" in a body of 10 bytes gives the range at 7 of length
        // 1.
        if (DDNumber::parseStringIntoUInt64(component, n) && n < length) {
            return DDMakeRange(n, 1);
        }
        return std::nullopt;
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    const bool hasFirst = DDNumber::parseStringIntoUInt64(component.substr(0, dash), first);
    const bool hasLast = DDNumber::parseStringIntoUInt64(component.substr(dash + 1), last);
    if (hasFirst && hasLast) {
        if (first > last || first >= length) {
            return std::nullopt;
        }
        // An end past the body is cut to its last byte: "500-999" against 600 bytes gives 500 to
        // 599, a range of 100 bytes.
        last = std::min(last, length - 1);
        return DDMakeRange(first, last - first + 1);
    }
    if (hasFirst) {
        // An open end runs to the end of the body: "500-" against 600 bytes gives the 100 bytes
        // from 500.
        return first < length ? std::optional(DDMakeRange(first, length - first)) : std::nullopt;
    }
    // A suffix of zero bytes is refused: it would be an empty range that no
    // read can ever complete.
    if (hasLast && last > 0 && last <= length) {
        return DDMakeRange(length - last, last);
    }
    return std::nullopt;
}

std::optional<std::vector<DDRange>> RangeHeaderParser::parse(std::string_view header,
                                                             std::uint64_t length) {
    const std::size_t eq = header.find('=');
    if (eq == std::string_view::npos ||
        !HeaderText::equalsIgnoringCase(HeaderText::trim(header.substr(0, eq)), "bytes")) {
        return std::nullopt;
    }
    std::string_view rest = HeaderText::trim(header.substr(eq + 1));
    std::vector<DDRange> ranges;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const auto range = parseComponent(rest.substr(0, comma), length);
        // A failing piece ends the loop, so the pieces after it are dropped, not skipped:
        // "0-9,x,20-29" keeps only the first range.
        if (!range) {
            break;
        }
        ranges.push_back(*range);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    std::sort(ranges.begin(), ranges.end(), DDRangeLess);
    // Sorted by start, two ranges overlap exactly when one starts before
    // the furthest end seen so far.
    std::uint64_t furthestEnd = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // Adjacent ranges do not overlap: "0-99" ends at 100, and "100-199" starts at 100, which
        // is not below it.
        if (i > 0 && ranges[i].location < furthestEnd) {
            ranges.clear();
            break;
        }
        furthestEnd = std::max(furthestEnd, ranges[i].location + ranges[i].length);
    }
    return ranges;
}

} // namespace tarvo
