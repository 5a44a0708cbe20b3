#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::tool {

// A scanner over text, by Unicode code point, that skips white space (but
// not line ends) before each scan, as the launchctl output parser needs.
class TextScanner {
public:
    // Nothing when `utf8` is not well-formed UTF-8.
    static std::optional<TextScanner> create(std::string_view utf8);

    // Characters of a set: a predicate over code points.
    using CharacterSet = bool (*)(char32_t);

    // True when only skipped characters remain.
    bool isAtEnd() const;

    // Scans up to the first character of `stop` (or the end); empty when
    // the next character is one of them.
    std::u32string scanUpTo(CharacterSet stop);

    // Scans the run of characters of `set`; empty when the next is not one.
    std::u32string scanRun(CharacterSet set);

    static bool isWhitespace(char32_t c);
    static bool isNewline(char32_t c);

private:
    explicit TextScanner(std::u32string text) : text_(std::move(text)) {}
    void skip();

    std::u32string text_;
    std::size_t at_ = 0;
};

} // namespace tarvo::tool
