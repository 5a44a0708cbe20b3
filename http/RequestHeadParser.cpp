/*
 * Checks single request-head lines against a 256-entry table built at compile time, in which each
 * byte's entry holds flags for token, target and header-value use. The request-line and
 * header-line parsers split the line at fixed separators and then test each part with allOf
 * against the class it must belong to.
 */
#include "http/RequestHeadParser.h"

#include <array>

namespace tarvo {
namespace {

enum CharClass : unsigned char {
    kToken = 1,
    // Allowed in a request target: visible ASCII and bytes of 0x80 and up.
    kTarget = 2,
    // Allowed in a header value: the target set plus blank and tab.
    kValue = 4,
};

// Bytes left unset here, the controls below 0x20 other than tab and also 0x7F, stay zero and so
// belong to no class.
constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0x21; c <= 0x7E; ++c) {
        classes[c] = kTarget | kValue;
    }
    for (int c = 0x80; c <= 0xFF; ++c) {
        classes[c] = kTarget | kValue;
    }
    // Blank and tab are assigned rather than or-ed, so they count only in values; the token bits
    // are added afterwards to characters already in the target set.
    classes[' '] = kValue;
    classes['\t'] = kValue;
    for (int c = '0'; c <= '9'; ++c) {
        classes[c] |= kToken;
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        classes[c] |= kToken;
        classes[c + ('a' - 'A')] |= kToken;
    }
    for (const char c : std::string_view("!#$%&'*+-.^_`|~")) {
        classes[static_cast<unsigned char>(c)] |= kToken;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kClasses = makeClasses();

bool allOf(std::string_view text, CharClass charClass) {
    for (const char c : text) {
        if ((kClasses[static_cast<unsigned char>(c)] & charClass) == 0) {
            return false;
        }
    }
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isVersion(std::string_view text) {
    return text.size() == 8 && text.substr(0, 5) == "HTTP/" && isDigit(text[5]) && text[6] == '.' &&
           isDigit(text[7]);
}

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool RequestHeadParser::isToken(std::string_view text) {
    return !text.empty() && allOf(text, kToken);
}

std::optional<RequestHeadParser::RequestLine>
RequestHeadParser::parseRequestLine(std::string_view line) {
    // Splitting at the first two blanks enforces single blanks: a doubled blank leaves an empty
    // target, and a blank after the version makes it longer than eight characters, and both are
    // refused.
    const std::size_t firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t secondBlank = line.find(' ', firstBlank + 1);
    if (secondBlank == std::string_view::npos) {
        return std::nullopt;
    }
    RequestLine parts{line.substr(0, firstBlank),
                      line.substr(firstBlank + 1, secondBlank - firstBlank - 1),
                      line.substr(secondBlank + 1)};
    if (!isToken(parts.method) || parts.target.empty() || !allOf(parts.target, kTarget) ||
        !isVersion(parts.version)) {
        return std::nullopt;
    }
    return parts;
}

std::optional<RequestHeadParser::HeaderLine>
RequestHeadParser::parseHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    HeaderLine parts{line.substr(0, colon), trimBlanks(line.substr(colon + 1))};
    // The untrimmed value is checked, so the blanks around it must be allowed bytes too; a name
    // starting or ending with a blank, as in "Host : x", is not a token and fails.
    if (!isToken(parts.name) || !allOf(line.substr(colon + 1), kValue)) {
        return std::nullopt;
    }
    return parts;
}

} // namespace tarvo
