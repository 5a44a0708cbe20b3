#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// Query parameters as a connection hands them to its subclasses: name to
// value, where a value whose percent escapes cannot be decoded is kept as
// nullopt (the null marker) so that the name is still seen.
using QueryParameterMap = std::map<std::string, std::optional<std::string>>;

// The parsing of query text ("a=1&b=%20x"). Pure functions, safe on any input.
class QueryParameters {
public:
    // Splits at "&"; skips empty pieces, pieces without "=" and pieces with
    // an empty name; decodes percent escapes in name and value (a plus sign
    // stays a plus sign). A name that fails to decode is skipped, a value
    // that fails to decode is stored as nullopt; a later duplicate name
    // replaces an earlier one.
    static QueryParameterMap parse(std::string_view query);

    // The text with every "%XX" escape decoded, or nullopt when an escape is
    // malformed, the text holds a raw NUL, or the result is not UTF-8.
    static std::optional<std::string> decodePercentEscapes(std::string_view text);
};

} // namespace tarvo
