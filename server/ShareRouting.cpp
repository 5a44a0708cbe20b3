/*
 * Maps request URIs to entries of the shares dictionary. Each share name is percent-encoded into a
 * "/name" prefix, and the first entry whose prefix the URI matches, without regard to case and at
 * a segment boundary, wins. shareRoot() then reads that entry's "Path", expanding a leading tilde.
 */
#include "server/ShareRouting.h"

#include "platform/foundation/SystemRoot.h"
#include "server/AsciiCase.h"

namespace tarvo {

namespace {

// Letters, digits and the listed marks only. With a signed char, bytes of 0x80 and above are
// negative, fail every test and are always encoded.
bool isURLPathAllowed(char c) {
    static constexpr std::string_view kAllowedMarks = "-._~!$&'()*+,/:=@";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kAllowedMarks.find(c) != std::string_view::npos;
}

} // namespace

// Example: the UTF-8 name "Café 1" gives "Caf%C3%A9%201". Each byte is split into its high and low
// nibble, and each nibble indexes kHexDigits. A '/' inside a name stays literal.
std::string ShareRouting::percentEncodedPath(std::string_view name) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(name.size());
    for (const char c : name) {
        if (isURLPathAllowed(c)) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

// Example: the prefix "/Music" matches "/music", "/MUSIC/a" and "/Music?x", but not "/Musical",
// where 'a' follows the prefix.
bool ShareRouting::matchesPrefix(std::string_view uri, std::string_view prefix) {
    if (prefix.size() > uri.size()) {
        return false;
    }
    if (prefix.size() < uri.size() && uri[prefix.size()] != '/' && uri[prefix.size()] != '?') {
        return false;
    }
    return ascii_case::equal(uri.substr(0, prefix.size()), prefix);
}

std::optional<ShareRouting::Match> ShareRouting::findShare(std::string_view uri,
                                                           const PlistValue* sharesConfig) {
    const PlistValue::Dictionary* shares = sharesConfig ? sharesConfig->asDictionary() : nullptr;
    if (shares == nullptr) {
        return std::nullopt;
    }
    // The dictionary's own order decides. If two names both match, for example "Music" and
    // "music", the one listed first wins.
    for (const auto& [name, entry] : *shares) {
        if (entry.asDictionary() == nullptr) {
            continue;
        }
        const std::string prefix = "/" + percentEncodedPath(name);
        if (matchesPrefix(uri, prefix)) {
            return Match{name, &entry, prefix.size()};
        }
    }
    return std::nullopt;
}

// Only a leading '~' triggers expansion; any other path, relative ones included, comes back
// unchanged.
std::optional<std::string> ShareRouting::shareRoot(const PlistValue& entry) {
    const PlistValue* path = entry.find("Path");
    const std::string* text = path ? path->asString() : nullptr;
    if (text == nullptr) {
        return std::nullopt;
    }
    if (!text->starts_with('~')) {
        return *text; // what expandTilde would give back, without building a path
    }
    return SystemRoot::expandTilde(*text).string();
}

} // namespace tarvo
