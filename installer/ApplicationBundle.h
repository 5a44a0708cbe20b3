#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo::installer {

// An application bundle on disk: `X.app/Contents/Info.plist` (or an
// `Info.plist` directly in the bundle's folder) gives its identifier
// (CFBundleIdentifier), its name (CFBundleName) and the file name of its
// executable (CFBundleExecutable, in `Contents/MacOS`).
class ApplicationBundle {
public:
    // The bundle at `path`, or nothing when it has no readable Info.plist
    // with an identifier.
    static std::optional<ApplicationBundle> open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    const std::string& identifier() const { return identifier_; }
    const std::string& name() const { return name_; }
    // The executable's full path; empty when Info.plist names none.
    const std::filesystem::path& executablePath() const { return executablePath_; }

private:
    std::filesystem::path path_;
    std::string identifier_;
    std::string name_;
    std::filesystem::path executablePath_;
};

} // namespace tarvo::installer
