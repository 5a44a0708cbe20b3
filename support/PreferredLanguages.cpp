/*
 * Builds an ordered list of language tags from environment lookups. Each colon-separated LANGUAGE
 * entry comes first, then the first non-empty value of LC_ALL, LC_MESSAGES and LANG. addTag drops
 * any entry that names no language.
 */
#include "support/PreferredLanguages.h"

#include <cstdlib>
#include <string_view>

namespace tarvo::support {

namespace {

void addTag(std::vector<std::string>& languages, std::string_view tag) {
    // Only the part before a codeset or modifier is tested, so "C.UTF-8" is dropped just like "C".
    // A tag that is kept is stored whole, suffix included.
    auto plain = tag.substr(0, tag.find_first_of(".@"));
    if (plain.empty() || plain == "C" || plain == "POSIX") {
        return;
    }
    languages.emplace_back(tag);
}

} // namespace

std::vector<std::string> preferredLanguages(const std::function<const char*(const char*)>& lookup) {
    std::vector<std::string> languages;
    if (const char* list = lookup("LANGUAGE"); list != nullptr) {
        std::string_view rest = list;
        while (!rest.empty()) {
            auto end = rest.find(':');
            addTag(languages, rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = lookup(name); value != nullptr && *value != '\0') {
            addTag(languages, value);
            break;
        }
    }
    return languages;
}

std::vector<std::string> preferredLanguagesFromEnvironment() {
    return preferredLanguages([](const char* name) { return std::getenv(name); });
}

} // namespace tarvo::support
