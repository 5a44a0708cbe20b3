#pragma once

#include <optional>
#include <string_view>

namespace tarvo {

// The rules by which one line of a request head is accepted. Lines are
// given without their CR LF. Nothing is copied: the parts are views into
// the line.
class RequestHeadParser {
public:
    RequestHeadParser() = delete;

    struct RequestLine {
        std::string_view method;
        std::string_view target;
        std::string_view version;
    };

    struct HeaderLine {
        std::string_view name;
        // Without the white space around it.
        std::string_view value;
    };

    // "METHOD SP target SP HTTP/d.d": a token, a target of visible
    // characters, and a version of one digit on each side of the dot, with
    // exactly one blank between them.
    static std::optional<RequestLine> parseRequestLine(std::string_view line);

    // "name: value": a token, a colon, then a value of visible characters,
    // blanks and tabs. A line starting with white space (a folded
    // continuation) is not a header line.
    static std::optional<HeaderLine> parseHeaderLine(std::string_view line);

    // One or more of the characters HTTP allows in a method or header name.
    static bool isToken(std::string_view text);
};

} // namespace tarvo
