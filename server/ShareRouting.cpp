#include "server/ShareRouting.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/SystemRoot.h"

namespace tarvo {

namespace {

bool isURLPathAllowed(unsigned char c) {
    static constexpr std::string_view kAllowedMarks = "-._~!$&'()*+,/:=@";
    return std::isalnum(c) != 0 ||
           kAllowedMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string ShareRouting::percentEncodedPath(std::string_view name) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // isalnum() is asked about ASCII only, whatever the C locale says.
        if (byte < 0x80 && isURLPathAllowed(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

bool ShareRouting::matchesPrefix(std::string_view uri, std::string_view prefix) {
    if (prefix.size() > uri.size()) {
        return false;
    }
    if (prefix.size() < uri.size() && uri[prefix.size()] != '/' && uri[prefix.size()] != '?') {
        return false;
    }
    return equalsIgnoringCase(uri.substr(0, prefix.size()), prefix);
}

std::optional<ShareRouting::Match> ShareRouting::findShare(std::string_view uri,
                                                           const PlistValue* sharesConfig) {
    const PlistValue::Dictionary* shares = sharesConfig ? sharesConfig->asDictionary() : nullptr;
    if (shares == nullptr) {
        return std::nullopt;
    }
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

std::optional<std::string> ShareRouting::shareRoot(const PlistValue& entry) {
    const PlistValue* path = entry.find("Path");
    const std::string* text = path ? path->asString() : nullptr;
    if (text == nullptr) {
        return std::nullopt;
    }
    return SystemRoot::expandTilde(*text).string();
}

} // namespace tarvo
