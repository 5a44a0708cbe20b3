/*
 * Parses an Authorization header value into scheme flags and that scheme's fields. The constructor
 * checks the scheme prefix without regard to case. For Basic and Hash it keeps the trimmed rest of
 * the value. For Digest it pulls out each sub-field with the two static helpers, which search the
 * whole value as plain text.
 */
#include "server/HTTPAuthenticationRequest.h"

#include <algorithm>
#include <cctype>

namespace tarvo {

namespace {

bool startsWithIgnoringCase(std::string_view value, std::string_view prefix) {
    return value.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), value.begin(), [](char a, char b) {
               // Bytes are cast to unsigned char first, because tolower on a negative char value
               // is undefined.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool isWhiteSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Whitespace is the six C-locale space characters; an all-space text gives an empty string.
std::string trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

HTTPAuthenticationRequest::HTTPAuthenticationRequest(
    std::optional<std::string_view> authorization) {
    if (!authorization) {
        return;
    }
    const std::string_view value = *authorization;
    isBasic_ = startsWithIgnoringCase(value, "Basic ");
    isDigest_ = startsWithIgnoringCase(value, "Digest ");
    isHash_ = startsWithIgnoringCase(value, "Hash ");

    if (isBasic_) {
        // 6 is the length of "Basic ", which the prefix check has shown is present.
        base64Credentials_ = trimmed(value.substr(6));
    }
    if (isDigest_) {
        username_ = quotedSubHeaderFieldValue("username", value);
        realm_ = quotedSubHeaderFieldValue("realm", value);
        nonce_ = quotedSubHeaderFieldValue("nonce", value);
        uri_ = quotedSubHeaderFieldValue("uri", value);
        qop_ = nonquotedSubHeaderFieldValue("qop", value);
        // A quoted qop such as qop="auth" comes out of the unquoted search with its quotes, so it
        // is read again as a quoted value, giving auth.
        if (qop_ && qop_->starts_with('"')) {
            qop_ = quotedSubHeaderFieldValue("qop", value);
        }
        nc_ = nonquotedSubHeaderFieldValue("nc", value);
        cnonce_ = quotedSubHeaderFieldValue("cnonce", value);
        response_ = quotedSubHeaderFieldValue("response", value);
    }
    if (isHash_) {
        // 5 is the length of "Hash ".
        hashData_ = trimmed(value.substr(5));
    }
}

std::optional<std::string>
HTTPAuthenticationRequest::quotedSubHeaderFieldValue(std::string_view name,
                                                     std::string_view value) {
    const std::string key = std::string(name) + "=\"";
    const auto start = value.find(key);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto from = start + key.size();
    // A value with no closing quote gives nullopt rather than the rest of the text.
    const auto end = value.find('"', from);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(value.substr(from, end - from));
}

std::optional<std::string>
HTTPAuthenticationRequest::nonquotedSubHeaderFieldValue(std::string_view name,
                                                        std::string_view value) {
    const std::string key = std::string(name) + "=";
    const auto start = value.find(key);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const auto from = start + key.size();
    // For example, in nc=00000001, cnonce="x" the value is 00000001, cut at the comma.
    const auto comma = value.find(',', from);
    if (comma != std::string_view::npos) {
        return std::string(value.substr(from, comma - from));
    }
    // The last sub-field runs to the end, unless a space shows that
    // something else follows it.
    if (value.find(' ', from) != std::string_view::npos) {
        // For example, a final nc=1 x gives nullopt, while a final nc=1 gives 1.
        return std::nullopt;
    }
    return std::string(value.substr(from));
}

} // namespace tarvo
