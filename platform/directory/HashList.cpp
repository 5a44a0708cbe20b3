/*
 * Reads and rewrites the list of password hash types kept inside the shadow-hash value of an
 * authentication authority. parseTypes pulls out the comma-separated names between "HASHLIST:<"
 * and ">", and setType writes the whole value back.
 */
#include "platform/directory/HashList.h"

#include <algorithm>
#include <array>

namespace tarvo::directory {

namespace {

constexpr std::string_view kShadowHash = ";ShadowHash;";
constexpr std::string_view kListStart = "HASHLIST:<";

constexpr std::array<std::string_view, 7> kKnownTypes = {
    "SALTED_SHA1",     "SALTED-SHA512", "SALTED-SHA512-PBKDF2", "SMB-NT",
    "SMB-LAN-MANAGER", "CRAM-MD5",      "RECOVERABLE"};

// For example, ";ShadowHash;HASHLIST:<SALTED-SHA512,,SMB-NT>" gives {"SALTED-SHA512", "SMB-NT"},
// with empty items dropped. Without a closing '>' the list runs to the end; without the marker it
// is empty.
std::vector<std::string> parseTypes(std::string_view value) {
    std::vector<std::string> types;
    std::size_t start = value.find(kListStart);
    if (start == std::string_view::npos) {
        return types;
    }
    start += kListStart.size();
    std::size_t end = value.find('>', start);
    std::string_view list = value.substr(start, end == std::string_view::npos ? end : end - start);
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view type = list.substr(0, comma);
        if (!type.empty()) {
            types.emplace_back(type);
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return types;
}

std::string join(const std::vector<std::string>& types) {
    std::string text;
    for (const auto& type : types) {
        text += (text.empty() ? "" : ",") + type;
    }
    return text;
}

} // namespace

HashList HashList::fromAuthority(const std::vector<std::string>& authority) {
    HashList list;
    for (const auto& value : authority) {
        // Only the first value holding the shadow-hash marker is read; later ones are ignored.
        if (value.find(kShadowHash) != std::string::npos) {
            list.types_ = parseTypes(value);
            break;
        }
    }
    return list;
}

void HashList::setType(std::vector<std::string>& authority, std::string_view type, bool on) {
    auto value = std::find_if(authority.begin(), authority.end(), [](const std::string& v) {
        return v.find(kShadowHash) != std::string::npos;
    });
    if (value == authority.end()) {
        // A new value has no list yet, so it parses as empty.
        value = authority.insert(authority.end(), std::string(kShadowHash));
    }
    // The value is rebuilt from the marker and the list alone, so any other text it held is lost.
    // For example, switching SMB-NT on in a new value gives ";ShadowHash;HASHLIST:<SMB-NT>", and
    // switching off the last type leaves "HASHLIST:<>".
    std::vector<std::string> types = parseTypes(*value);
    auto found = std::find(types.begin(), types.end(), type);
    // Switching on a type already present, or off a type that is absent, leaves the list
    // unchanged, but the value is still rewritten.
    if (on && found == types.end()) {
        types.emplace_back(type);
    } else if (!on && found != types.end()) {
        types.erase(found);
    }
    *value = std::string(kShadowHash) + std::string(kListStart) + join(types) + ">";
}

bool HashList::isKnownType(std::string_view type) {
    return std::find(kKnownTypes.begin(), kKnownTypes.end(), type) != kKnownTypes.end();
}

bool HashList::contains(std::string_view type) const {
    return std::find(types_.begin(), types_.end(), type) != types_.end();
}

std::string HashList::text() const {
    return join(types_);
}

} // namespace tarvo::directory
