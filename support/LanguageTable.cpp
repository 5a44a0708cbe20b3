/*
 * Holds a fixed table of 26 language and country rows and picks one row for a list of preferred
 * locale or language tags. parseTag() reduces a tag to a lower-case language and an upper-case
 * country. chooseRow() walks the preferences in order and returns the first row whose language and
 * country both match. Failing that, it falls back to the first language-only match, and then to
 * row 0.
 */
#include "support/LanguageTable.h"

#include <cctype>
#include <optional>

namespace tarvo::support {

namespace {

// Rows are searched in order, so a language given without a country takes the first row listed for
// it: "en" gives row 0 (US), and "zh" gives the CN row.
constexpr std::array<LanguageRow, 26> kRows = {{
    {"en", "US", "www", "en", "en-US"},     {"en", "GB", "www", "uk", "en-US"},
    {"cs", "CZ", "cs", "cs", "cs-CZ"},      {"da", "DK", "da", "da", "da-DK"},
    {"de", "DE", "de", "de", "de-DE"},      {"es", "ES", "es", "es", "es-ES"},
    {"fi", "FI", "fi", "fi", "fi-FI"},      {"fr", "FR", "fr", "fr", "fr-FR"},
    {"hu", "HU", "hu", "hu", "hu-HU"},      {"it", "IT", "it", "it", "it-IT"},
    {"ja", "JP", "ja", "ja", "ja-JP"},      {"ko", "KR", "ko", "ko", "ko-KR"},
    {"nb", "NO", "no", "bo", "nb-NO"},      {"nl", "NL", "nl", "nl", "nl-NL"},
    {"pl", "PL", "pl", "pl", "pl-PL"},      {"pt", "BR", "pt", "pt", "pt-BR"},
    {"pt", "PT", "pt", "pt", "pt-PT"},      {"ru", "RU", "ru", "ru", "ru-RU"},
    {"sv", "SE", "sv", "sv", "sv-SE"},      {"tr", "TR", "tr", "tr", "tr-TR"},
    {"zh", "CN", "zh", "zh", "zh-CN"},      {"zh", "HK", "zh", "zh", "zh-HK"},
    {"zh", "TW", "zh", "zh", "zh-TW"},      {"zh-Hans", "CN", "zh", "zh", "zh-CN"},
    {"zh-Hant", "HK", "zh", "zh", "zh-HK"}, {"zh-Hant", "TW", "zh", "zh", "zh-TW"},
}};

// Empty text fails, so an empty segment never counts as all letters or all digits.
bool allOf(std::string_view text, int (*test)(int)) {
    for (char c : text) {
        if (test(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return !text.empty();
}

std::string changeCase(std::string_view text, int (*convert)(int)) {
    std::string result;
    for (char c : text) {
        result += static_cast<char>(convert(static_cast<unsigned char>(c)));
    }
    return result;
}

} // namespace

std::span<const LanguageRow> LanguageTable::rows() {
    return kRows;
}

// Example: "pt_BR.UTF-8" is cut at '.' to "pt_BR", giving language "pt" and country "BR". In
// "zh-Hant-TW", the four-letter "Hant" is skipped and "TW" becomes the country, and "es-419" gives
// country "419". "C", "POSIX" or a first part that is not 2-3 letters give an empty tag.
LanguageTag LanguageTable::parseTag(std::string_view tag) {
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") {
        return {};
    }
    LanguageTag result;
    bool first = true;
    while (!tag.empty()) {
        auto end = tag.find_first_of("-_");
        std::string_view part = tag.substr(0, end);
        tag = end == std::string_view::npos ? std::string_view() : tag.substr(end + 1);
        if (first) {
            if (!allOf(part, isalpha) || part.size() < 2 || part.size() > 3) {
                return {};
            }
            result.language = changeCase(part, tolower);
            first = false;
        } else if ((part.size() == 2 && allOf(part, isalpha)) ||
                   (part.size() == 3 && allOf(part, isdigit))) {
            result.country = changeCase(part, toupper);
            break;
        }
    }
    return result;
}

// A preference whose language matches but whose country is not in the table does not end the
// search, since a later preference may still match exactly. Example: ["de-AT", "fr-FR"] gives the
// fr-FR row, while ["de-AT"] alone gives the de-DE row. An empty list, or one with no usable tag,
// gives row 0.
std::size_t LanguageTable::chooseRow(const std::vector<std::string>& preferredLanguages) {
    std::optional<std::size_t> languageMatch;
    for (const auto& preferred : preferredLanguages) {
        LanguageTag tag = parseTag(preferred);
        if (tag.language.empty()) {
            continue;
        }
        for (std::size_t i = 0; i < kRows.size(); ++i) {
            if (kRows[i].language != tag.language) {
                continue;
            }
            if (tag.country.empty() || kRows[i].country == tag.country) {
                return i;
            }
            if (!languageMatch) {
                languageMatch = i;
            }
        }
    }
    return languageMatch.value_or(0);
}

} // namespace tarvo::support
