/*
 * Works out a program's bundle, resources folder and helper executables from the path of its
 * executable. main() resolves that path once for the running process.
 */
#include "support/ProgramBundle.h"

#include <system_error>
#include <unistd.h>

#include "support/SearchPath.h"

namespace tarvo::support {

ProgramBundle::ProgramBundle(std::filesystem::path executablePath)
    : executablePath_(std::move(executablePath)) {
}

const ProgramBundle& ProgramBundle::main() {
    static const ProgramBundle bundle = [] {
        std::error_code error;
        // On failure the path stays empty, and pathForAuxiliaryExecutable then answers nothing.
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        return ProgramBundle(error ? std::filesystem::path() : path);
    }();
    return bundle;
}

std::filesystem::path ProgramBundle::bundlePath() const {
    auto folder = executablePath_.parent_path();
    auto contents = folder.parent_path();
    // For /Apps/X.app/Contents/MacOS/x the bundle is /Apps/X.app/Contents; for /usr/lib/tarvo/x it
    // is /usr/lib/tarvo.
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" &&
        contents.parent_path().extension() == ".app") {
        return contents;
    }
    return folder;
}

std::filesystem::path ProgramBundle::resourcesPath() const {
    return bundlePath() / "Resources";
}

std::optional<std::filesystem::path>
ProgramBundle::pathForAuxiliaryExecutable(std::string_view name) const {
    // Rejecting '/' keeps the looked-up file inside the executable's own folder.
    if (name.empty() || name.find('/') != std::string_view::npos || executablePath_.empty()) {
        return std::nullopt;
    }
    return findExecutable(name, {executablePath_.parent_path()});
}

} // namespace tarvo::support
