#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// UTF-8 checks shared by the property-list and strings-file readers.
class Utf8 {
public:
    // True when `text` is well-formed UTF-8: no overlong forms, no surrogate
    // code points, nothing above U+10FFFF, no truncated sequence.
    static bool isValid(std::string_view text);

    // Appends the UTF-8 form of `codePoint`, which must be a Unicode scalar value.
    static void append(std::string& out, char32_t codePoint);
};

} // namespace tarvo
