/*
 * Splits $PATH into folders and searches a list of folders, in order, for a named executable.
 */
#include "support/SearchPath.h"

#include <cstdlib>
#include <unistd.h>

namespace tarvo::support {

std::vector<std::filesystem::path> searchPathFolders() {
    const char* path = std::getenv("PATH");
    // The fallback applies both when PATH is unset and when it is empty.
    std::string_view rest =
        path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::vector<std::filesystem::path> folders;
    while (!rest.empty()) {
        auto end = rest.find(':');
        // Empty entries, as in "a::b" or from a trailing colon, are skipped.
        if (auto folder = rest.substr(0, end); !folder.empty()) {
            folders.emplace_back(folder);
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return folders;
}

std::optional<std::filesystem::path>
findExecutable(std::string_view name, const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        auto candidate = folder / name;
        std::error_code error;
        // The error_code overload keeps a missing candidate from throwing. access then checks
        // execute permission for the real user.
        if (std::filesystem::is_regular_file(candidate, error) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace tarvo::support
