#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

namespace tarvo {

// The strings-file text form of a dictionary of strings:
//     "key" = "value";
// one entry per line. Every character a login name or a password can hold
// survives encode() followed by parse(): quotes, backslashes, line ends,
// control characters and non-ASCII text.
class StringsFile {
public:
    using Entries = std::map<std::string, std::string, std::less<>>;

    static std::string encode(const Entries& entries);

    // Accepts quoted and unquoted keys and values, the usual backslash
    // escapes, and // and /* */ comments. Text that is not valid UTF-8 or not
    // a well-formed sequence of entries gives an error.
    static Result<Entries> parse(std::string_view text);
};

} // namespace tarvo
