#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvo::tool {

// Walks UTF-8 text one character at a time. A byte that does not start a
// well-formed sequence reads as U+FFFD, so that every text can be walked.
class Utf8Reader {
public:
    explicit Utf8Reader(std::string_view text) : text_(text) {}

    // The next character, or nothing at the end.
    std::optional<char32_t> next();

    // The number of characters in `text`.
    static std::size_t count(std::string_view text);

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace tarvo::tool
