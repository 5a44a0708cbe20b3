#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/foundation/PlistValue.h"
#include "support/LanguageTable.h"

namespace tarvo::support {

// User-visible strings by key, and the supported language the user prefers.
// Translations live in the program's resources as strings files,
// `Resources/<language>.lproj/Localizable.strings`; the first preferred
// language with a table is used (a tag such as "en-GB" tries "en-GB.lproj",
// "en_GB.lproj", then "en.lproj"), else "en.lproj". Translations are fmt
// format strings: "{}" marks where an argument goes.
class TRLocalizer {
public:
    static const TRLocalizer& sharedLocalizer();

    // A localizer over `resourcesPath` for the given preferred languages.
    static std::unique_ptr<TRLocalizer> create(const std::filesystem::path& resourcesPath,
                                               const std::vector<std::string>& preferredLanguages);

    // The translation of `key` filled with `args`; a key without one comes
    // back as the key followed by "ZXZ" (filled likewise).
    template <typename... Args>
    std::string localizedStringForKey(std::string_view key, const Args&... args) const {
        return fill(formatForKey(key), fmt::make_format_args(args...));
    }

    // The list in the resource "UnlocalizedStrings.plist", if there is one.
    const std::optional<PlistValue::Array>& unlocalizedStrings() const {
        return unlocalizedStrings_;
    }

    // The chosen row of the language table for this process, and its columns.
    static std::size_t languageCodes();
    static std::string tarvoSubdomain();
    static std::string tarvoUrlLanguageCode();
    static std::string tclibLanguageId();
    // "<language>-<country>" of the chosen row.
    static std::string locale();

private:
    TRLocalizer() = default;
    std::string formatForKey(std::string_view key) const;
    static std::string fill(const std::string& format, fmt::format_args args);
    static const LanguageRow& chosenRow();

    std::map<std::string, std::string, std::less<>> strings_;
    std::optional<PlistValue::Array> unlocalizedStrings_;
};

} // namespace tarvo::support
