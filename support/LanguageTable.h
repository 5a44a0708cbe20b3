#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::support {

// The languages the programs support, with the web subdomain, URL language
// code and library language identifier of each.
struct LanguageRow {
    std::string_view language;
    std::string_view country;
    std::string_view subdomain;
    std::string_view urlCode;
    std::string_view libraryId;
};

// A language tag reduced to what the row choice needs.
struct LanguageTag {
    std::string language; // lower case, e.g. "pt"
    std::string country;  // upper case, empty when the tag names none
};

class LanguageTable {
public:
    static std::span<const LanguageRow> rows();

    // Reads tags such as "en_GB.UTF-8", "pt", "zh-Hant-TW" or "de_DE@euro";
    // a script part is skipped. An empty language means no usable tag.
    static LanguageTag parseTag(std::string_view tag);

    // The row for the first preferred language that matches both language
    // and country (or has no country); else the first row whose language
    // matched any preferred language; else row 0.
    static std::size_t chooseRow(const std::vector<std::string>& preferredLanguages);
};

} // namespace tarvo::support
