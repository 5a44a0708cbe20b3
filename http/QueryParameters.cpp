/*
 * Decodes query text into a name-to-value map: parse splits the text at ampersands and hands each
 * name and value to decodePercentEscapes, which checks the escapes itself, lets uriparser unescape
 * in place, and then requires the result to be UTF-8.
 */
#include "http/QueryParameters.h"

#include <cctype>

#include <uriparser/Uri.h>

#include "platform/foundation/Utf8.h"

namespace tarvo {

namespace {

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// uriparser leaves a malformed escape as it stands; a strict decoder must
// refuse it instead, so the escapes are checked first.
bool escapesAreWellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            return false;
        }
        if (text[i] == '%') {
            // An escape needs two characters after the "%": for "a%2", i is 1 and i + 2 = 3 is not
            // below the size 3, so it is refused.
            if (i + 2 >= text.size()) {
                return false;
            }
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> QueryParameters::decodePercentEscapes(std::string_view text) {
    if (!escapesAreWellFormed(text)) {
        return std::nullopt;
    }
    std::string buffer(text);
    // URI_FALSE keeps a plus sign as it is; the returned end marks where the shorter decoded text
    // stops, so the buffer is cut there.
    const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    buffer.resize(static_cast<std::size_t>(end - buffer.data()));
    if (!Utf8::isValid(buffer)) {
        return std::nullopt;
    }
    return buffer;
}

QueryParameterMap QueryParameters::parse(std::string_view query) {
    QueryParameterMap result;
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const std::size_t eq = piece.find('=');
        // eq > 0 skips a piece such as "=x", and an empty piece from "a=1&&b=2" has no "=" at all.
        if (eq != std::string_view::npos && eq > 0) {
            if (auto name = decodePercentEscapes(piece.substr(0, eq))) {
                result.insert_or_assign(std::move(*name),
                                        decodePercentEscapes(piece.substr(eq + 1)));
            }
        }
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return result;
}

} // namespace tarvo
