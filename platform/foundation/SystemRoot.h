#pragma once

#include <filesystem>
#include <string_view>

namespace tarvo {

// Every fixed absolute path of the system ("/Library/...", "/Users/Shared/...",
// "/var/db/...") is resolved here, under the system root: the environment
// variable TARVO_ROOT, or "/" when it is unset or empty. Tests, the demo and
// the benchmarks run under a temporary root so that nothing outside it is
// touched.
class SystemRoot {
public:
    // The current root directory.
    static std::filesystem::path root();

    // `absolutePath` (which starts with "/") placed under the root.
    static std::filesystem::path resolve(std::string_view absolutePath);

    // The user's home folder ($HOME, else the password database's entry);
    // user-domain paths ("~/Library/...") are not placed under the root.
    static std::filesystem::path homeDirectory();

    // `path` with a leading "~" or "~/" replaced by homeDirectory().
    static std::filesystem::path expandTilde(std::string_view path);
};

} // namespace tarvo
