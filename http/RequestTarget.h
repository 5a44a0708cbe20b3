#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

// The target of a request line, kept as the text the client sent. Resolving
// it against a root and decoding percent escapes is left to the caller.
class RequestTarget {
public:
    RequestTarget() = default;
    explicit RequestTarget(std::string text) : text_(std::move(text)) {}

    // The target exactly as sent, e.g. "/a%20b/c.mp3?x=1".
    const std::string& relativeString() const { return text_; }
    // The part before "?" (and before any "#"), still percent-encoded.
    std::string_view path() const;
    // The part after the first "?" up to any "#"; null when there is no "?".
    std::optional<std::string_view> query() const;
    // The query of a target given as text, as query() finds it.
    static std::optional<std::string_view> queryOf(std::string_view text);

    bool operator==(const RequestTarget&) const = default;

private:
    std::string text_;
};

} // namespace tarvo
