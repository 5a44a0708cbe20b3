/*
 * Reads an application bundle's Info.plist into its identifier, name and executable path,
 * accepting both a bundle with a Contents folder and a flat one that keeps Info.plist at its top.
 */
#include "installer/ApplicationBundle.h"

#include "platform/foundation/PropertyList.h"

namespace tarvo::installer {

namespace {

std::string stringEntry(const PlistValue& info, std::string_view key) {
    const PlistValue* value = info.find(key);
    const std::string* text = value != nullptr ? value->asString() : nullptr;
    return text != nullptr ? *text : std::string();
}

} // namespace

std::optional<ApplicationBundle> ApplicationBundle::open(const std::filesystem::path& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    auto contents = path / "Contents";
    // When the check fails or Contents is not a folder, the bundle's own folder is used.
    auto folder = std::filesystem::is_directory(contents, error) ? contents : path;
    auto info = PropertyList::readFile(folder / "Info.plist");
    if (!info || info->asDictionary() == nullptr) {
        return std::nullopt;
    }
    ApplicationBundle bundle;
    bundle.path_ = path;
    bundle.identifier_ = stringEntry(*info, "CFBundleIdentifier");
    // stringEntry gives an empty string for a missing or non-string value, so either makes the
    // bundle be refused.
    if (bundle.identifier_.empty()) {
        return std::nullopt;
    }
    bundle.name_ = stringEntry(*info, "CFBundleName");
    auto executable = stringEntry(*info, "CFBundleExecutable");
    // An empty executable name, or one holding a "/", leaves the path unset, but the bundle is
    // still returned.
    if (!executable.empty() && executable.find('/') == std::string::npos) {
        bundle.executablePath_ =
            folder == contents ? contents / "MacOS" / executable : folder / executable;
    }
    return bundle;
}

} // namespace tarvo::installer
