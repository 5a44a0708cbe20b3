/*
 * Loads one strings table and the unlocalized-strings list when created, and answers lookups from
 * them. The shared localizer reads the program's resources using the environment's languages.
 * Lookups fill the found format through fmt and fall back to the key. The language-table accessors
 * share one row index, chosen once per process from the environment, whichever strings table was
 * loaded.
 */
#include "support/TRLocalizer.h"

#include <algorithm>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsFile.h"
#include "support/PreferredLanguages.h"
#include "support/ProgramBundle.h"
#include "support/TRLogger.h"

namespace tarvo::support {

namespace {

// Caps a strings file read at 4 MiB.
constexpr std::size_t kMaxTableSize = 4 * 1024 * 1024;

// The .lproj folders to try for one preferred language, best first.
std::vector<std::string> localizationNames(const std::string& preferred) {
    // E.g. "pt_BR.UTF-8" becomes "pt_BR", giving "pt-BR", "pt_BR" and "pt". A bare "pt" yields
    // "pt" three times, which only repeats a lookup.
    auto plain = preferred.substr(0, preferred.find_first_of(".@"));
    std::string dashed = plain;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    std::string underscored = plain;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    std::vector<std::string> names = {dashed, underscored};
    if (auto language = LanguageTable::parseTag(plain).language; !language.empty()) {
        names.push_back(language);
    }
    return names;
}

std::optional<StringsFile::Entries> readTable(const std::filesystem::path& path) {
    auto bytes = Files::readAll(path, kMaxTableSize);
    // A missing or unreadable file is passed over silently; only a parse failure is logged.
    if (!bytes) {
        return std::nullopt;
    }
    auto entries = StringsFile::parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!entries) {
        TRLogger::sharedLogger().log(nullptr, TRLogger::kError,
                                     "cannot read " + path.string() + ": " +
                                         entries.error().toString());
        return std::nullopt;
    }
    return std::move(entries).value();
}

} // namespace

const TRLocalizer& TRLocalizer::sharedLocalizer() {
    static const TRLocalizer* localizer =
        create(ProgramBundle::main().resourcesPath(), preferredLanguagesFromEnvironment())
            .release(); // lives until the process ends
    return *localizer;
}

std::unique_ptr<TRLocalizer>
TRLocalizer::create(const std::filesystem::path& resourcesPath,
                    const std::vector<std::string>& preferredLanguages) {
    std::unique_ptr<TRLocalizer> localizer(new TRLocalizer());
    std::vector<std::string> candidates;
    for (const auto& preferred : preferredLanguages) {
        auto names = localizationNames(preferred);
        candidates.insert(candidates.end(), names.begin(), names.end());
    }
    // "en" is the last candidate, after every preferred language's names.
    candidates.emplace_back("en");
    for (const auto& name : candidates) {
        auto table = readTable(resourcesPath / (name + ".lproj") / "Localizable.strings");
        if (table) {
            localizer->strings_.insert(table->begin(), table->end());
            // Only the first table found is used; keys it lacks are not filled in from later
            // candidates such as "en".
            break;
        }
    }
    if (auto list = PropertyList::readFile(resourcesPath / "UnlocalizedStrings.plist");
        list && list->asArray() != nullptr) {
        // A plist that is missing or is not an array leaves the list empty.
        localizer->unlocalizedStrings_ = *list->asArray();
    }
    return localizer;
}

std::string TRLocalizer::formatForKey(std::string_view key) const {
    // A translation equal to its key counts as missing.
    if (auto found = strings_.find(key); found != strings_.end() && found->second != key) {
        return found->second;
    }
    TRLogger::sharedLogger().logWithAdditional(this, TRLogger::kDebug,
                                               "key not found: " + std::string(key));
    // The returned key still goes through fill, so placeholders in it are filled as well.
    return std::string(key) + "ZXZ";
}

std::string TRLocalizer::fill(const std::string& format, fmt::format_args args) {
    try {
        return fmt::vformat(format, args);
    } catch (const fmt::format_error&) {
        return format; // A translation with broken placeholders is shown as it stands.
    }
}

const LanguageRow& TRLocalizer::chosenRow() {
    return LanguageTable::rows()[languageCodes()];
}

std::size_t TRLocalizer::languageCodes() {
    // The environment is read on the first call only; later changes do not alter the row.
    static const std::size_t row = LanguageTable::chooseRow(preferredLanguagesFromEnvironment());
    return row;
}

std::string TRLocalizer::tarvoSubdomain() {
    return std::string(chosenRow().subdomain);
}

std::string TRLocalizer::tarvoUrlLanguageCode() {
    return std::string(chosenRow().urlCode);
}

std::string TRLocalizer::tclibLanguageId() {
    return std::string(chosenRow().libraryId);
}

std::string TRLocalizer::locale() {
    // E.g. a row with language "pt" and country "BR" gives "pt-BR".
    return std::string(chosenRow().language) + "-" + std::string(chosenRow().country);
}

} // namespace tarvo::support
