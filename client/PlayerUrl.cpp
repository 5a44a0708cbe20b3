/*
 * Parses http URLs with uriparser into host, port and request target. It also builds the targets
 * for resumed listings, using percentEncodeQueryValue to encode the query value.
 */
#include "client/PlayerUrl.h"

#include <uriparser/Uri.h>

namespace tarvo::player {

namespace {

std::string rangeText(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) {
        return {};
    }
    return {range.first, range.afterLast};
}

Error urlError(std::string_view text, std::string reason) {
    return Error{"TarvoPlayerErrorDomain", 1, "not an http URL: " + std::string(text),
                 std::move(reason)};
}

} // namespace

Result<PlayerUrl> PlayerUrl::parse(std::string_view text) {
    // The text is copied into owned so that the start and end pointers kept below point into it
    // rather than into uri; they therefore stay usable after uriFreeUriMembersA.
    const std::string owned(text);
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, owned.c_str(), &errorPos) != URI_SUCCESS) {
        return urlError(text, "it does not parse");
    }
    PlayerUrl url;
    const std::string scheme = rangeText(uri.scheme);
    url.host = rangeText(uri.hostText);
    const std::string port = rangeText(uri.portText);
    // The target runs from the end of the authority to the fragment.
    const char* start =
        uri.portText.afterLast != nullptr ? uri.portText.afterLast : uri.hostText.afterLast;
    // For a bracketed IPv6 host the host text ends before ']', so the ']' is skipped and the
    // target starts after it.
    if (start != nullptr && uri.hostData.ip6 != nullptr && *start == ']') {
        ++start;
    }
    const char* end = owned.c_str() + owned.size();
    if (uri.fragment.first != nullptr) {
        // The target stops before the '#' that precedes the fragment.
        end = uri.fragment.first - 1;
    }
    uriFreeUriMembersA(&uri);

    if (scheme != "http") {
        return urlError(text, "only http:// URLs are served");
    }
    if (url.host.empty() || start == nullptr) {
        return urlError(text, "it names no host");
    }
    // Without an explicit port, url.port keeps its initial value.
    if (!port.empty()) {
        url.port = port;
    }
    url.target.assign(start, end);
    if (url.target.empty() || url.target.front() != '/') {
        url.target.insert(url.target.begin(), '/');
    }
    return url;
}

PlayerUrl PlayerUrl::resumedAfter(std::string_view name) const {
    PlayerUrl url = *this;
    // Replaces any existing query. For example, "/Music/Live?after=a" with the name "01 -
    // Sine.wav" becomes "/Music/Live?after=01%20-%20Sine.wav".
    url.target = target.substr(0, target.find('?')) + "?after=" + percentEncodeQueryValue(name);
    return url;
}

std::string PlayerUrl::text() const {
    // A host containing ':' is taken as IPv6 and put back in brackets.
    const bool ip6 = host.find(':') != std::string::npos;
    return "http://" + (ip6 ? "[" + host + "]" : host) + ":" + port + target;
}

// Keeps only unreserved ASCII letters, digits and -._~ as they are. Every other byte, including
// each byte of a multibyte UTF-8 character, becomes %XX in upper-case hex, so '/' gives %2F.
std::string percentEncodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : value) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

} // namespace tarvo::player
