#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvo::support {

// Where a program finds its helpers and resources. A program's bundle is the
// folder of its executable, or `X.app/Contents` when the executable lives in
// `X.app/Contents/MacOS`. Auxiliary executables are files beside the
// executable; resources live in `<bundle>/Resources`, localized ones in
// `<bundle>/Resources/<language>.lproj`.
class ProgramBundle {
public:
    explicit ProgramBundle(std::filesystem::path executablePath);

    // The bundle of the running program (its executable from /proc/self/exe).
    static const ProgramBundle& main();

    const std::filesystem::path& executablePath() const { return executablePath_; }
    std::filesystem::path bundlePath() const;
    std::filesystem::path resourcesPath() const;

    // The executable file `name` beside this program's executable, or nothing
    // when there is no such file or it may not be executed.
    std::optional<std::filesystem::path> pathForAuxiliaryExecutable(std::string_view name) const;

private:
    std::filesystem::path executablePath_;
};

} // namespace tarvo::support
